// Where the copilot's outside services live, fixed when the interface is built (vite.config.ts). The defaults
// are the host's own (host/CMakeLists.txt), whose HTTP plug-in attaches the user's stored key to exactly
// these vendor origins.
import { atTestServicePort } from "../desktop-bridge";

export const copilotAgentEndpoint: string = atTestServicePort("cloud", import.meta.env.OMBRA_AI_AGENT_ENDPOINT) ?? "/api/legal-query";
export const geminiApiBase: string = atTestServicePort("generativeLanguage", import.meta.env.GEMINI_API_BASE) ?? "https://generativelanguage.models.example";
export const nvidiaApiBase: string = atTestServicePort("inference", import.meta.env.NVIDIA_API_BASE) ?? "https://inference.models.example";
export const statuteIndexBase: string = atTestServicePort("statuteIndex", import.meta.env.PINECONE_HOST) ?? "https://statutes.svc.vectors.example";
