/*
 * Turns each timeline command into a checked SQL statement on the caller's connection and answers
 * with an event type and a small JSON object. A command enters through execute_timeline_command,
 * which picks the execute_payload overload for its payload type. Additions and updates pass their
 * checks first, so refused input reaches no table. The overloads then hand their SQL and values to
 * inserted or changed_one, except for the clearing of a chronology, which reports a count. Nothing
 * here begins or commits a transaction, so the caller must hold one open.
 */
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "common/record_checks.h"
#include "repositories/record_checks.h"
#include "repositories/statements.h"
#include "repositories/timeline/timeline.h"

namespace tessaron::repositories {

namespace {

// The numbers are bound by position from the values passed to statements::execute, so a new column
// needs its value at the same place in the call.
constexpr const char* kChronologyInsertSql =
    "INSERT INTO chronology(id,matter_id,document_id,event_date,event_description,source_reference) "
    "VALUES (?1,?2,?3,?4,?5,?6)";
// Keeps the numbering of the insert, with ?1 the id and ?2 the matter, so both calls pass their
// six values in the same order. Neither of those two columns is rewritten, so an update cannot
// move an entry to another matter.
constexpr const char* kChronologyUpdateSql =
    "UPDATE chronology SET document_id=?3,event_date=?4,event_description=?5,source_reference=?6 "
    "WHERE id=?1 AND matter_id=?2";
// The matter is part of the condition: an id that exists under another matter matches no row, and
// changed_one then reports a failure instead of deleting it.
constexpr const char* kChronologyDeleteSql = "DELETE FROM chronology WHERE id=?1 AND matter_id=?2";
constexpr const char* kChronologyClearSql = "DELETE FROM chronology WHERE matter_id=?1";
// Eleven values in column order. The call in the CitationAdd overload must list them in exactly
// this order, as several are texts that could change places without a type error.
constexpr const char* kCitationInsertSql =
    "INSERT INTO citations(id,matter_id,legal_proposition_id,document_id,source_snapshot_id,"
    "section,act,status,equivalent,change_note,source_reference) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)";
constexpr const char* kCitationDeleteSql = "DELETE FROM citations WHERE id=?1 AND matter_id=?2";
constexpr const char* kDeadlineInsertSql =
    "INSERT INTO deadlines(id,matter_id,label,deadline_date,type,notified) VALUES (?1,?2,?3,?4,?5,?6)";
constexpr const char* kDeadlineUpdateSql =
    "UPDATE deadlines SET label=?3,deadline_date=?4,type=?5,notified=?6 WHERE id=?1 AND matter_id=?2";
constexpr const char* kDeadlineDeleteSql = "DELETE FROM deadlines WHERE id=?1 AND matter_id=?2";

using Outcome = RepositoryResult<ExecutorOutcome>;

// An INSERT whose changed rows are not examined.
template <class... Values>
Outcome inserted(db::Connection& c, const char* event_type, const std::string& id, const char* sql,
                 const Values&... values) {
  // The error of the statement is passed on unchanged, and the success value is dropped because a
  // plain INSERT that succeeds has added its row.
  if (auto ran = statements::execute(c, sql, values...); !ran) return fail(std::move(ran).error());
  return outcome_with_id(event_type, id);
}

// An UPDATE or DELETE of one record of the matter.
template <class... Values>
Outcome changed_one(db::Connection& c, const char* event_type, const char* entity, const std::string& id,
                    const char* sql, const Values&... values) {
  auto changed = statements::execute(c, sql, values...);
  if (!changed) return fail(std::move(changed).error());
  // A statement that ran without error may still have matched nothing. With an unknown id the
  // count is 0, and this check turns it into an error, so no event is answered for a change that
  // did not happen.
  if (auto one = require_single_row_changed(changed.value(), entity); !one) return fail(std::move(one).error());
  return outcome_with_id(event_type, id);
}

// The notified column is bound as an integer, so true is stored as 1 and false as 0.
std::int64_t flag(bool value) { return value ? 1 : 0; }

Outcome execute_payload(db::Connection& c, const ChronologyAdd& p) {
  // The same check guards the update, so an entry that can be added can also be written back with
  // the same texts.
  if (auto checked = validate_chronology_input(p.id, p.matter_id, p.date, p.event, p.source_reference); !checked) {
    return fail(std::move(checked).error());
  }
  return inserted(c, "chronology.added", p.id, kChronologyInsertSql, p.id, p.matter_id, p.document_id, p.date, p.event,
                  p.source_reference);
}

Outcome execute_payload(db::Connection& c, const ChronologyUpdate& p) {
  if (auto checked = validate_chronology_input(p.id, p.matter_id, p.date, p.event, p.source_reference); !checked) {
    return fail(std::move(checked).error());
  }
  // The update replaces document, date, event and source reference together. A caller that wants
  // to change one of them must send the current values of the others too.
  return changed_one(c, "chronology.updated", "chronology", p.id, kChronologyUpdateSql, p.id, p.matter_id,
                     p.document_id, p.date, p.event, p.source_reference);
}

Outcome execute_payload(db::Connection& c, const ChronologyRemove& p) {
  return changed_one(c, "chronology.removed", "chronology", p.id, kChronologyDeleteSql, p.id, p.matter_id);
}

Outcome execute_payload(db::Connection& c, const ChronologyClear& p) {
  // There is no entry id to narrow the DELETE, so the matter id alone decides what goes and must
  // be a proper text before the statement runs.
  if (auto checked = as_validation(require_text(p.matter_id, "matterId")); !checked) {
    return fail(std::move(checked).error());
  }
  // No single-row check follows, because here the number of rows is part of the answer. A matter
  // with three entries answers "removed" 3, and one without entries succeeds with 0.
  auto removed = statements::execute(c, kChronologyClearSql, p.matter_id);
  if (!removed) return fail(std::move(removed).error());
  Json data = Json::object();
  data["matterId"] = p.matter_id;
  data["removed"] = removed.value();
  return ExecutorOutcome{"chronology.cleared", std::move(data)};
}

Outcome execute_payload(db::Connection& c, const CitationAdd& p) {
  // The three groups of checks run in order and stop at the first failure: a citation with an
  // empty act and an unknown status is refused for the act.
  if (auto checked = require_texts({{p.id, "id"}, {p.matter_id, "matterId"}, {p.section, "section"}, {p.act, "act"}});
      !checked) {
    return fail(std::move(checked).error());
  }
  // The comparison is with this fixed list, so a new status has to be added here before a citation
  // can be stored with it.
  if (auto allowed = require_allowed_value(
          p.status, {"active", "transitional", "repealed", "unverified", "mapping-suggested", "verified", "rejected"},
          "status");
      !allowed) {
    return fail(std::move(allowed).error());
  }
  // These three fields are bounded in size but are not among the required texts above. They share
  // the byte limit of the required texts.
  if (auto checked = require_at_most_bytes(
          {{p.equivalent, "equivalent"}, {p.change_note, "changeNote"}, {p.source_reference, "sourceReference"}},
          kRequiredTextMaxBytes);
      !checked) {
    return fail(std::move(checked).error());
  }
  return inserted(c, "citation.added", p.id, kCitationInsertSql, p.id, p.matter_id, p.legal_proposition_id,
                  p.document_id, p.source_snapshot_id, p.section, p.act, p.status, p.equivalent, p.change_note,
                  p.source_reference);
}

Outcome execute_payload(db::Connection& c, const CitationRemove& p) {
  return changed_one(c, "citation.removed", "citation", p.id, kCitationDeleteSql, p.id, p.matter_id);
}

Outcome execute_payload(db::Connection& c, const DeadlineAdd& p) {
  if (auto checked = validate_deadline_input(p.id, p.matter_id, p.label, p.date, p.deadline_type); !checked) {
    return fail(std::move(checked).error());
  }
  // The flag helper converts notified at the call, while the other values are bound as they come
  // from the payload.
  return inserted(c, "deadline.added", p.id, kDeadlineInsertSql, p.id, p.matter_id, p.label, p.date, p.deadline_type,
                  flag(p.notified));
}

Outcome execute_payload(db::Connection& c, const DeadlineUpdate& p) {
  if (auto checked = validate_deadline_input(p.id, p.matter_id, p.label, p.date, p.deadline_type); !checked) {
    return fail(std::move(checked).error());
  }
  // Notified is written along with the other fields, so an update that sends false resets a
  // deadline that was already marked as notified.
  return changed_one(c, "deadline.updated", "deadline", p.id, kDeadlineUpdateSql, p.id, p.matter_id, p.label, p.date,
                     p.deadline_type, flag(p.notified));
}

Outcome execute_payload(db::Connection& c, const DeadlineRemove& p) {
  return changed_one(c, "deadline.removed", "deadline", p.id, kDeadlineDeleteSql, p.id, p.matter_id);
}

}  // namespace

// Stands outside the unnamed namespace because the header declares it. The names in the pairs are
// those of the command's fields, such as "matterId", not the parameter or column names.
Status<RepositoryError> validate_chronology_input(std::string_view id, std::string_view matter_id,
                                                  std::string_view date, std::string_view event,
                                                  std::string_view source_reference) {
  if (auto checked = require_texts({{id, "id"}, {matter_id, "matterId"}, {date, "date"}, {event, "event"}}); !checked) {
    return checked;
  }
  // The source reference comes last and is limited only in length, so its failure is seen only
  // when the four required texts are in order.
  return require_at_most_bytes({{source_reference, "sourceReference"}}, kRequiredTextMaxBytes);
}

Status<RepositoryError> validate_deadline_input(std::string_view id, std::string_view matter_id, std::string_view label,
                                                std::string_view date, std::string_view deadline_type) {
  if (auto checked = require_texts({{id, "id"}, {matter_id, "matterId"}, {label, "label"}, {date, "date"}}); !checked) {
    return checked;
  }
  // The field is named "type" for the error, as in the table's column, although the parameter is
  // deadline_type. A value such as "meeting" is outside the four and is refused.
  return require_allowed_value(deadline_type, {"hearing", "limitation", "filing", "other"}, "type");
}

RepositoryResult<ExecutorOutcome> execute_timeline_command(db::Connection& connection,
                                                           const RepositoryCommand& command) {
  // The written-out return type makes the lambda callable only for payloads that have an
  // execute_payload overload, which lets the dispatcher tell the other variants apart without a
  // compile error in the lambda's body. The overloads must stand above this point, since lookup by
  // argument type does not reach into the unnamed namespace.
  return execute_payload_of(connection, command,
                            [](db::Connection& c, const auto& payload) -> decltype(execute_payload(c, payload)) {
                              return execute_payload(c, payload);
                            });
}

void add_timeline_executors(ExecutorTable& table) {
  // A new timeline command needs both its type in this list and an overload above. With the type
  // alone it would arrive at execute_timeline_command and end as the persistence error.
  set_executor<ChronologyAdd, ChronologyUpdate, ChronologyRemove, ChronologyClear, CitationAdd, CitationRemove,
               DeadlineAdd, DeadlineUpdate, DeadlineRemove>(table, &execute_timeline_command);
}

}  // namespace tessaron::repositories
