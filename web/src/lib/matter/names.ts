// Which matter a workspace file belongs to, from its place in the folder or its name.

export interface NamedFile {
  name: string;
  relativePath?: string;
}

export const GENERAL_MATTER_NAME = "General Case Files";

const VERSUS = /^(.+?)\s+(?:v\.?|vs\.?|versus)\s+(.+)$/i;
// A case number such as "CS 123 of 2024", "W.P. (C) 4567/2023" or "CRL.A. 12/2020".
const CASE_NUMBER = /^([A-Z][A-Za-z.()]*(?:\s+[A-Za-z.()]+)*)[\s\-_]*(?:No\.?\s*)?(\d+)\s*(?:\/|of)\s*(\d{4})/i;

function baseName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name).replace(/[_]+/g, " ").replace(/\s+/g, " ").trim();
}

function caseNameFromFileName(name: string): string | null {
  const base = baseName(name);
  const versus = VERSUS.exec(base);
  if (versus) {
    const left = versus[1].trim();
    // The right party ends where a trailing document label begins ("... - Plaint", "... (Reply)").
    const right = versus[2].split(/\s+-\s+|\s*\(/)[0].trim();
    if (left && right) return `${left} v. ${right}`;
  }
  const number = CASE_NUMBER.exec(base);
  if (number) return `${number[1].trim()} ${number[2]}/${number[3]}`;
  return null;
}

export function matterNameForFile({ name, relativePath }: NamedFile): string {
  const parts = (relativePath ?? "").split(/[\\/]+/).filter(Boolean);
  if (parts.length > 1) return parts[0];
  return caseNameFromFileName(name) ?? GENERAL_MATTER_NAME;
}
