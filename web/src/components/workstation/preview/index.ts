// The document preview of the evidence and recents views.
export { DocumentPreview } from "./DocumentPreview";
export { findPassage, custodyPathOf, parseTime, lastPathSegment } from "./model";
export type { PreviewFile, PreviewAnswer } from "./model";
