// The fake desktop host for the tests. It lives in host-api/, the one folder that touches window.webkit.
export { installFakeHost, removeFakeHost, emitHostEvent, type HostCall } from "../host-api/fake-host";
