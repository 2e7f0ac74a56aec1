export { WorkstationHome } from "./WorkstationHome";
