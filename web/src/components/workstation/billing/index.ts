export { BillingPanel } from "./BillingPanel";
export { billingCsv, billingFileName, draftTotals, gstRateText, readEntryForm } from "./billing-model";
