export {
  FIXED_COMMANDS,
  GROUP_CAP,
  TOTAL_CAP,
  DOCUMENT_HITS_PER_MATTER,
  RECENTS_KEY,
  RECENTS_LIMIT,
  SEARCH_UNAVAILABLE,
  SearchCancelled,
  capEntries,
  groupTitle,
  initialEntries,
  matchesAny,
  matchingCommands,
  normalizeQuery,
  normalizeText,
  optionId,
  readRecents,
  rememberQuery,
  searchEverything,
  snippetOf,
} from "./palette";
export type { CopilotLister, PaletteAction, PaletteEntry, SearchMatter, SearchSources } from "./palette";
export { SearchRunner, SEARCH_DEBOUNCE_MS } from "./runner";
export type { SearchRunnerOptions, SearchView } from "./runner";
export { documentQuery, ignoredSymbols } from "./phrase";
export { snippetParts, snippetText } from "./snippet";
export type { SnippetPart } from "./snippet";
export type { DocumentQuery } from "./phrase";
