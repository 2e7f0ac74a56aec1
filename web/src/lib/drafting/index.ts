export { markdownToDraftHtml } from "./markdown";
