import { describe, expect, it } from "vitest";
import { parseSignInInput } from "./sign-in-input";

describe("parseSignInInput", () => {
  it.each([
    ["JSON with camelCase members", ' {"accessToken":"a1","refreshToken":"r1"} ', { type: "tokens", accessToken: "a1", refreshToken: "r1" }],
    ["JSON with snake_case members", '{"access_token":"a2","refresh_token":"r2"}', { type: "tokens", accessToken: "a2", refreshToken: "r2" }],
    [
      "an address whose fragment carries both tokens, percent-decoded",
      "https://workstation.example/cb#access_token=ab%2Bc&expires_in=3600&refresh_token=r%2F1 trailing",
      { type: "tokens", accessToken: "ab+c", refreshToken: "r/1" },
    ],
    [
      "a deep link whose query carries a code and more parameters",
      "ombra-workstation://auth?code=Code_0123456789abcdefXYZ&state=s#frag",
      { type: "code", code: "Code_0123456789abcdefXYZ" },
    ],
    ["a bare code", "  Code_0123456789abcdefXYZ  ", { type: "code", code: "Code_0123456789abcdefXYZ" }],
    ["JSON without a refresh token is read as a code", '{"accessToken":"a"}', { type: "code", code: '{"accessToken":"a"}' }],
    ["JSON that does not parse falls through to the markers", '{access_token=a&refresh_token=b}', { type: "tokens", accessToken: "a", refreshToken: "b}" }],
    ["a token that cannot be decoded falls through to the code", "access_token=%E0%A4%A&refresh_token=r&code=c1", { type: "code", code: "c1" }],
    ["only one token marker: the code step", "x?access_token=a&code=c2", { type: "code", code: "c2" }],
  ])("%s", (_name, input, expected) => {
    expect(parseSignInInput(input)).toEqual(expected);
  });

  it.each([["blanks only", "  \n\t "], ["empty", ""], ["not a text", 42], ["null", null]])("%s: nothing", (_name, input) => {
    expect(parseSignInInput(input)).toBeNull();
  });
});
