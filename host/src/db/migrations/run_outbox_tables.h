// The run outbox of the desktop runtime boundary and the hash chain of its events: the column definitions
// that the tables are created with and rebuilt to, and the column lists that every copy of their rows names.
#pragma once

#include <string_view>

namespace tessaron::db::migrations {

// The parenthesised column and constraint list of run_outbox, to follow "CREATE TABLE <name> ": its current
// form, whose state list has "paused" (migration 20), and the form that migrations 16 and 18 created.
#define TESSARON_RUN_OUTBOX_BEFORE_STATES \
    "(" \
    "desktop_request_id TEXT PRIMARY KEY, " \
    "matter_id TEXT NOT NULL REFERENCES matters(id) ON DELETE RESTRICT, " \
    "task_hash TEXT NOT NULL, " \
    "context_hash TEXT NOT NULL, " \
    "payload_hash TEXT NOT NULL, " \
    "input_revisions_json TEXT NOT NULL, " \
    "task_json TEXT NOT NULL, " \
    "context_json TEXT NOT NULL, " \
    "payload_json TEXT NOT NULL, " \
    "state TEXT NOT NULL CHECK (state IN ('local_created', 'admission_pending', 'admitted', 'staging', " \
    "'submitted', 'cloud_running', 'awaiting_approval', "
#define TESSARON_RUN_OUTBOX_AFTER_STATES \
    "'result_ready', 'downloaded', 'acknowledged', " \
    "'reconciliation_required', 'failed', 'cancelled', 'expired')), " \
    "revision INTEGER NOT NULL DEFAULT 0 CHECK (revision >= 0), " \
    "cloud_run_id TEXT, " \
    "cloud_state TEXT, " \
    "cloud_revision INTEGER, " \
    "progress_cursor TEXT, " \
    "staging_reference TEXT, " \
    "staging_hash TEXT, " \
    "result_reference TEXT, " \
    "result_hash TEXT, " \
    "egress_decision_reference TEXT, " \
    "egress_decision_hash TEXT, " \
    "authorised_payload_hash TEXT, " \
    "result_run_id TEXT, " \
    "acknowledgement_reference TEXT, " \
    "acknowledgement_hash TEXT, " \
    "negotiation_receipt_json TEXT, " \
    "retry_count INTEGER NOT NULL DEFAULT 0 CHECK (retry_count >= 0), " \
    "next_attempt_at TEXT, " \
    "cancellation_requested INTEGER NOT NULL DEFAULT 0 CHECK (cancellation_requested IN (0, 1)), " \
    "stale INTEGER NOT NULL DEFAULT 0 CHECK (stale IN (0, 1)), " \
    "error_reference TEXT, " \
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), " \
    "updated_at TEXT NOT NULL DEFAULT (datetime('now')))"

inline constexpr std::string_view kRunOutboxDefinition =
    TESSARON_RUN_OUTBOX_BEFORE_STATES "'paused', " TESSARON_RUN_OUTBOX_AFTER_STATES;
inline constexpr std::string_view kRunOutboxDefinitionV18 =
    TESSARON_RUN_OUTBOX_BEFORE_STATES TESSARON_RUN_OUTBOX_AFTER_STATES;

#undef TESSARON_RUN_OUTBOX_BEFORE_STATES
#undef TESSARON_RUN_OUTBOX_AFTER_STATES

// The parenthesised column and constraint list of run_outbox_events; it references run_outbox by name.
inline constexpr std::string_view kRunOutboxEventsDefinition =
    "("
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
    "UNIQUE (desktop_request_id, idempotency_key))";

// The 33 columns of run_outbox and the 14 of run_outbox_events, in their defined order.
inline constexpr std::string_view kRunOutboxColumnList =
    "desktop_request_id, matter_id, task_hash, context_hash, payload_hash, input_revisions_json, task_json, "
    "context_json, payload_json, state, revision, cloud_run_id, cloud_state, cloud_revision, progress_cursor, "
    "staging_reference, staging_hash, result_reference, result_hash, egress_decision_reference, "
    "egress_decision_hash, authorised_payload_hash, result_run_id, acknowledgement_reference, "
    "acknowledgement_hash, negotiation_receipt_json, retry_count, next_attempt_at, cancellation_requested, "
    "stale, error_reference, created_at, updated_at";
inline constexpr std::string_view kRunOutboxEventsColumnList =
    "desktop_request_id, sequence, event_id, outbox_revision, event_type, correlation_id, causation_id, "
    "idempotency_key, command_hash, classification, payload_json, previous_hash, event_hash, created_at";

// The two indexes of run_outbox.
inline constexpr std::string_view kRunOutboxIndexes =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_run_outbox_cloud_run ON run_outbox(cloud_run_id) "
    "WHERE cloud_run_id IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS idx_run_outbox_retry ON run_outbox(state, next_attempt_at);";

}  // namespace tessaron::db::migrations
