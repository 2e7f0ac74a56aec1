// The named checks every cloud message and host run record must pass. The validators are generated from the
// protocol documents when the interface is built (the page's CSP allows no code compiled at run time) and loaded
// once, on first use. A name outside its check's table, a document not registered, a validator that throws and
// a failed load all answer false; a failed load stays failed, so no later check runs on a weaker footing.
import { loadRuntimeValidators } from "virtual:runtime-validators";
import { CHECK_TABLES, type CheckedDocument } from "./protocol/documents";

type Validate = (value: unknown) => boolean;

export interface SchemaValidator {
  /** True only when the definition at the address exists and the value matches it. */
  validate(address: string, value: unknown): boolean;
}

let loaded: SchemaValidator | null | undefined;

/** The one validator over the registered protocol documents, or null when it could not be loaded. */
export function getSchemaValidator(): SchemaValidator | null {
  if (loaded !== undefined) return loaded;
  try {
    const validators = loadRuntimeValidators() as Record<string, Validate>;
    loaded = {
      validate(address, value) {
        const validate = Object.hasOwn(validators, address) ? validators[address] : undefined;
        return validate !== undefined && validate(value) === true;
      },
    };
  } catch {
    loaded = null;
  }
  return loaded;
}

function check(document: CheckedDocument, name: string, value: unknown): boolean {
  const address = CHECK_TABLES[document].get(name);
  if (address === undefined) return false;
  const validator = getSchemaValidator();
  if (validator === null) return false;
  try {
    return validator.validate(address, value);
  } catch {
    return false;
  }
}

export const isContextMessage = (name: string, value: unknown): boolean => check("context", name, value);
export const isResearchMessage = (name: string, value: unknown): boolean => check("research", name, value);
export const isCitationMessage = (name: string, value: unknown): boolean => check("citation", name, value);
export const isMatterIntelligenceMessage = (name: string, value: unknown): boolean =>
  check("matterIntelligence", name, value);
export const isDraftingMessage = (name: string, value: unknown): boolean => check("drafting", name, value);
