// Generates the runtime protocol's validators when the interface is built, as the module
// "virtual:runtime-validators": Ajv (draft 2020-12, strict, all errors, ajv-formats) compiles every registered
// document and writes standalone code, so the page never compiles a schema (its CSP forbids eval). The module's
// loadRuntimeValidators() builds the functions on its call, keyed by definition address.
import Ajv2020 from "ajv/dist/2020";
import addFormats from "ajv-formats";
import { _ } from "ajv";
import standaloneCode from "ajv/dist/standalone";
import type { Plugin } from "vite";
import { PROTOCOL_DOCUMENTS, validatorAddresses } from "../src/lib/runtime/protocol/documents.ts";

const VIRTUAL_ID = "virtual:runtime-validators";
const RESOLVED_ID = `\0${VIRTUAL_ID}`;

/** A validator over every registered document, compiled in this process (the build, or a test comparing with it). */
export function createProtocolAjv(options: { source?: boolean } = {}): Ajv2020 {
  const ajv = new Ajv2020({
    strict: true,
    allErrors: true,
    inlineRefs: false,
    messages: false,
    code: options.source ? { source: true, formats: _`require("ajv-formats/dist/formats").fullFormats` } : {},
  });
  addFormats(ajv);
  for (const document of PROTOCOL_DOCUMENTS) ajv.addSchema(document.schema);
  return ajv;
}

/** The text of the generated module. */
export function runtimeValidatorsModule(): string {
  const ajv = createProtocolAjv({ source: true });
  const addresses = validatorAddresses();
  const code = standaloneCode(ajv, Object.fromEntries(addresses.map((address) => [address, address])));
  const specifiers = [...new Set([...code.matchAll(/require\("([^"]+)"\)/g)].map((match) => match[1]))];
  const imports = specifiers.map((specifier, i) => `import * as m${i} from ${JSON.stringify(specifier)};`);
  const table = specifiers.map((specifier, i) => `${JSON.stringify(specifier)}: commonJs(m${i})`).join(", ");
  return [
    ...imports,
    // A CommonJS module reaches here as a namespace whose default is either its exports object (Node) or, for one
    // flagged __esModule, its own default export (the bundler); the generated code wants the exports object.
    "const commonJs = (ns) => (ns.default && ns.default.__esModule ? ns.default : ns);",
    `const modules = { ${table} };`,
    "export function loadRuntimeValidators() {",
    "  const require = (specifier) => modules[specifier];",
    "  const exports = {};",
    code,
    "  return exports;",
    "}",
  ].join("\n");
}

export function runtimeValidatorsPlugin(): Plugin {
  return {
    name: "runtime-validators",
    resolveId: (id) => (id === VIRTUAL_ID ? RESOLVED_ID : undefined),
    load: (id) => (id === RESOLVED_ID ? runtimeValidatorsModule() : undefined),
  };
}
