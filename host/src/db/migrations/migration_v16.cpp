// The run outbox of the desktop runtime boundary and the hash chain of its events.
#include "db/migrations/migration_routines.h"
#include "db/migrations/schema_queries.h"

namespace tessaron::db::migrations {
namespace {

constexpr std::string_view kRunOutbox =
    "CREATE TABLE IF NOT EXISTS run_outbox ("
    "desktop_request_id TEXT PRIMARY KEY, "
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE RESTRICT, "
    "task_hash TEXT NOT NULL, "
    "context_hash TEXT NOT NULL, "
    "payload_hash TEXT NOT NULL, "
    "input_revisions_json TEXT NOT NULL, "
    "task_json TEXT NOT NULL, "
    "context_json TEXT NOT NULL, "
    "payload_json TEXT NOT NULL, "
    "state TEXT NOT NULL CHECK (state IN ('local_created', 'admission_pending', 'admitted', 'staging', "
    "'submitted', 'cloud_running', 'awaiting_approval', 'result_ready', 'downloaded', 'acknowledged', "
    "'reconciliation_required', 'failed', 'cancelled', 'expired')), "
    "revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0), "
    "cloud_run_id TEXT, "
    "cloud_state TEXT, "
    "cloud_revision INTEGER, "
    "progress_cursor TEXT, "
    "staging_reference TEXT, "
    "staging_hash TEXT, "
    "result_reference TEXT, "
    "result_hash TEXT, "
    "egress_decision_reference TEXT, "
    "egress_decision_hash TEXT, "
    "authorised_payload_hash TEXT, "
    "result_run_id TEXT, "
    "acknowledgement_reference TEXT, "
    "acknowledgement_hash TEXT, "
    "negotiation_receipt_json TEXT, "
    "retry_count INTEGER NOT NULL DEFAULT 0 CHECK (retry_count >= 0), "
    "next_attempt_at TEXT, "
    "cancellation_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancellation_requested IN (0, 1)), "
    "stale INTEGER NOT NULL DEFAULT 0 CHECK (stale IN (0, 1)), "
    "error_reference TEXT, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_run_outbox_cloud_run ON run_outbox(cloud_run_id) "
    "WHERE cloud_run_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_run_outbox_retry ON run_outbox(state, next_attempt_at);"

    "CREATE TABLE IF NOT EXISTS run_outbox_events ("
    "desktop_request_id TEXT NOT NULL REFERENCES run_outbox(desktop_request_id) ON DELETE RESTRICT, "
    "sequence INTEGER NOT NULL CHECK (sequence > 0), "
    "event_id TEXT NOT NULL UNIQUE, "
    "outbox_revision INTEGER NOT NULL CHECK (outbox_revision >= 0), "
    "event_type TEXT NOT NULL, "
    "correlation_id TEXT NOT NULL, "
    "causation_id TEXT NOT NULL, "
    "idempotency_key TEXT NOT NULL, "
    "command_hash TEXT NOT NULL, "
    "classification TEXT NOT NULL CHECK (classification IN ('metadata', 'confidential-reference')), "
    "payload_json TEXT NOT NULL, "
    "previous_hash TEXT, "
    "event_hash TEXT NOT NULL, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
    "PRIMARY KEY (desktop_request_id, sequence), "
    "UNIQUE (desktop_request_id, idempotency_key));";

}  // namespace

Status<std::string> run_migration_v16(Connection& connection) {
  return run_migration_batch(connection, kRunOutbox, "Migration v16 desktop runtime boundary failed: ");
}

}  // namespace tessaron::db::migrations
