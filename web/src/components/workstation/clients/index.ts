export { ClientDirectory } from "./ClientDirectory";
export { parseCsv, readClientCsv, guessMapping, clientsFromRows, initials, mailHref, telHref } from "./client-csv";
