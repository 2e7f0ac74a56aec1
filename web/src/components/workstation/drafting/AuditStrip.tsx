// The audit strip: the last local-check report of the working copy, until it is closed or the draft changes type.
import type { QualityReport } from "../../../lib/drafting/checks";

export function AuditStrip({ report, onClose }: { report: QualityReport; onClose(): void }) {
  const count = report.warnings.length;
  const coverage = Math.min(100, Math.max(0, Math.round(report.completeness)));
  return (
    <section className="ws-drafting-audit" aria-label="Local checks">
      <div>
        <strong>{report.ready ? "Ready for review" : `${count} ${count === 1 ? "item" : "items"} to review`}</strong>
        <span className="ws-muted"> {coverage}% structure coverage · processed locally</span>
        {count ? (
          <ul>
            {report.warnings.map((warning) => (
              <li key={warning.code} data-severity={warning.severity}>
                {warning.message}
              </li>
            ))}
          </ul>
        ) : (
          <p>No blocking local checks found.</p>
        )}
      </div>
      <button type="button" className="ws-drafting-close" aria-label="Close local checks" onClick={onClose}>
        ×
      </button>
    </section>
  );
}
