export { LiveCitator } from "./LiveCitator";
export { ResearchPinboard } from "./ResearchPinboard";
export { resolveStatuteTransition, IPC_TO_BNS, CRPC_TO_BNSS, IEA_TO_BSA, ACT_CHOICES } from "./statutes";
export { buildResearchMemo } from "./notebook";
