export { OverviewDashboard } from "./OverviewDashboard";
export type { OverviewDashboardProps } from "./OverviewDashboard";
export { hearingReadiness, documentBadge, documentSize, deadlinePill, longDate } from "./overview-model";
