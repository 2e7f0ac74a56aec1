export { DuzirUra, type DuzirUraProps } from "./DuzirUra";
