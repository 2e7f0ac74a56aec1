/*
 * Sends billing entry and invoice commands through a Billing door and checks replies, audit rows
 * and lists. m-1 starts at revision 3 and m-2 at 0, and an accepted command raises the revision of
 * its own matter by one. entry() and invoice() build payloads whose defaults are accepted, so a
 * test changes just the fields it is about. After refusals, snapshot() and rows() together must
 * read as before. Infinite and NaN amounts go past the door, straight to the executor.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/json_text.h"
#include "repositories/clients_billing/clients_billing.h"
#include "support/repository_door.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::kPersistenceFailure;
using testing::not_found;
using testing::rejection;
using testing::RepositoryDoor;
using testing::validation;

// Quantity, rate and total are set independently. The defaults agree, 2 x 1500 = 3000, but the
// command does not demand it, as a later row with 3, 2 and 7 shows.
Json entry(const std::string& id, const std::string& matter_id, Json quantity = 2, Json rate = 1500,
           Json total = 3000, std::string date = "2024-05-01", std::string status = "Unbilled",
           std::string type = "Time", std::string description = "Drafting") {
  return Json{{"type", "billingEntryCreate"}, {"id", id},       {"matterId", matter_id},
              {"description", std::move(description)}, {"entryType", std::move(type)}, {"quantity", std::move(quantity)},
              {"rate", std::move(rate)},       {"totalAmount", std::move(total)}, {"entryDate", std::move(date)},
              {"status", std::move(status)}};
}

Json invoice(const std::string& id, const std::string& matter_id, const std::string& number, Json tax = 18,
             Json discount = 0, Json total = 3540, std::string issued = "2024-05-01", std::string status = "Draft") {
  return Json{{"type", "invoiceCreate"}, {"id", id},        {"matterId", matter_id}, {"invoiceNumber", number},
              {"issueDate", std::move(issued)}, {"dueDate", "2024-05-31"}, {"taxRate", std::move(tax)},
              {"discount", std::move(discount)}, {"totalBilled", std::move(total)}, {"status", std::move(status)}};
}

struct Billing : RepositoryDoor {
  Billing() {
    add_matter_at("m-1", 3);
    add_matter_at("m-2", 0);
  }
  ::tessaron::CommandReply send(const Json& payload, std::string entity_type = "") {
    const std::string type = payload.is_object() ? payload["type"].get<std::string>() : "";
    // rfind at position 0 is a prefix test: invoiceCreate, invoiceSetStatus and invoiceRemove
    // address an "invoice", the other types a "billingEntry".
    if (entity_type.empty()) entity_type = type.rfind("invoice", 0) == 0 ? "invoice" : "billingEntry";
    return matter_command(payload["matterId"].get<std::string>(), entity_type, payload["id"].get<std::string>(),
                          payload);
  }
  ::tessaron::CommandReply change(const std::string& type, const std::string& id, const std::string& matter_id,
                                  std::optional<std::string> status = std::nullopt) {
    Json payload{{"type", type}, {"id", id}, {"matterId", matter_id}};
    if (status) payload["status"] = *status;
    return send(payload);
  }
  // The prefixes tell an entry from an invoice. Only ids, invoice numbers and statuses are shown,
  // so a change to an amount would not be seen here.
  std::string rows() {
    return column("SELECT 'b:' || id || ':' || status FROM billing_entries UNION ALL "
                  "SELECT 'i:' || id || ':' || invoice_number || ':' || status FROM invoices");
  }
};

TEST(BillingRecords, EachCommandAnswersItsEventAndAdvancesTheMatter) {
  Billing door;
  struct Step {
    Json payload;
    const char* event;
    const char* data;
  };
  // The steps share one door and depend on their order, since b-1 and i-1 must exist before their
  // status is set or they are removed. The second "Billed" leaves the status as it was and still
  // gets its own event and revision.
  const Step steps[] = {
      {entry("b-1", "m-1"), "billingEntry.created", R"({"id":"b-1"})"},
      {Json{{"type", "billingEntrySetStatus"}, {"id", "b-1"}, {"matterId", "m-1"}, {"status", "Billed"}},
       "billingEntry.statusSet", R"({"id":"b-1","status":"Billed"})"},
      {Json{{"type", "billingEntrySetStatus"}, {"id", "b-1"}, {"matterId", "m-1"}, {"status", "Billed"}},
       "billingEntry.statusSet", R"({"id":"b-1","status":"Billed"})"},
      {invoice("i-1", "m-1", "INV-1"), "invoice.created", R"({"id":"i-1"})"},
      {Json{{"type", "invoiceSetStatus"}, {"id", "i-1"}, {"matterId", "m-1"}, {"status", "Paid"}}, "invoice.statusSet",
       R"({"id":"i-1","status":"Paid"})"},
      {Json{{"type", "invoiceRemove"}, {"id", "i-1"}, {"matterId", "m-1"}}, "invoice.removed", R"({"id":"i-1"})"},
      {Json{{"type", "billingEntryRemove"}, {"id", "b-1"}, {"matterId", "m-1"}}, "billingEntry.removed",
       R"({"id":"b-1"})"},
  };
  const std::int64_t workspace = door.workspace_revision();
  std::int64_t revision = 3;
  for (const Step& step : steps) {
    const auto reply = door.send(step.payload);
    ASSERT_TRUE(reply.ok) << step.event << " " << reply.value.dump();
    // The increment comes first, so the audit check below uses the new number. Seven steps take
    // m-1 from 3 to 10.
    EXPECT_EQ(reply.value["revision"], ++revision);
    EXPECT_EQ(reply.value["event"]["eventType"], step.event);
    EXPECT_EQ(reply.value["data"].dump(), step.data);
    // Looking the row up by command id ties it to this step. Its payload is the reply's data
    // wrapped in an object under "data".
    EXPECT_EQ(door.column(("SELECT matter_id || ' ' || revision || ' ' || payload_json FROM audit_events WHERE command_id = '" +
                           reply.value["commandId"].get<std::string>() + "'")
                              .c_str()),
              "m-1 " + std::to_string(revision) + " {\"data\":" + step.data + "}");
  }
  EXPECT_EQ(door.revision_of("m-1"), 10);
  // Billing moves the matter's revision and leaves the workspace's alone; after the two removals
  // both tables are empty.
  EXPECT_EQ(door.workspace_revision(), workspace);
  EXPECT_EQ(door.rows(), "");
}

TEST(BillingRecords, ChecksComeInTheirOrder) {
  // 10,001 characters are too long for a date. Otherwise dates are free text: "any text" passes
  // below, while an empty issue date does not.
  const std::string big(10'001, 'x');
  struct Case {
    Json payload;
    std::string answer;
  };
  // The answer names the first fault: a blank description before an unknown type, and a bad status
  // before a negative amount. Types and statuses must match exactly, so "time", " Time" and
  // "billed" fail. Amounts are refused below zero, down to -5e-324, the negative double closest to
  // zero; -0.0 compares equal to zero and passes. Amounts are not checked against each other: 3 x
  // 2 with a total of 7 is accepted, and so is a discount of 900 on a total of 100.
  const Case cases[] = {
      {entry(" ", "m-1"), validation("id is invalid")},
      {entry("b-1", "m-1", 2, 1, 2, "2024-05-01", "Unbilled", "Nope", " "), validation("description is invalid")},
      {entry("b-1", "m-1", 2, 1, 2, big), validation("entryDate is invalid")},
      {entry("b-1", "m-1", 2, 1, 2, "2024-05-01", "Unbilled", "time"), validation("entryType is invalid")},
      {entry("b-1", "m-1", 2, 1, 2, "2024-05-01", "Unbilled", " Time"), validation("entryType is invalid")},
      {entry("b-1", "m-1", 2, -1, 2, "2024-05-01", "billed"), validation("status is invalid")},
      {entry("b-1", "m-1", 2, -0.01, 2), validation("amount is invalid")},
      {entry("b-1", "m-1", -1, 0, 0), validation("amount is invalid")},
      {entry("b-1", "m-1", 0, 0, -5e-324), validation("amount is invalid")},
      {entry("b-1", "m-1", 0, 0, 0), ""},
      {entry("b-1", "m-1", -0.0, -0.0, -0.0, "2024-05-01", "Paid", "FlatFee"), ""},
      {entry("b-1", "m-1", 3, 2, 7, "any text", "Billed", "Expense"), ""},
      {entry("b-1", "m-404", 1, 1, 1), kPersistenceFailure},  // the scope check passes; the matter row is missing
      {invoice(" ", "m-1", "INV-1"), validation("id is invalid")},
      {invoice("i-1", "m-1", "  "), validation("invoiceNumber is invalid")},
      {invoice("i-1", "m-1", "INV-1", 18, 0, 1, ""), validation("issueDate is invalid")},
      {invoice("i-1", "m-1", "INV-1", -1, 0, 1, "2024-05-01", "draft"), validation("status is invalid")},
      {invoice("i-1", "m-1", "INV-1", 18, -1), validation("amount is invalid")},
      {invoice("i-1", "m-1", "INV-1", 18, 0, -0.5), validation("amount is invalid")},
      {invoice("i-1", "m-1", "INV-1", 250, 900, 100, "2024-05-01", "Overdue"), ""},
  };
  for (const Case& c : cases) {
    Billing door;
    // Reading matterId from a const Json requires the key to exist, which both builders ensure.
    // m-404 gets a revision row and no matter row, so it is the write itself that fails.
    if (c.payload["matterId"] == "m-404") {
      door.on_connection([](db::Connection& conn) {
        ASSERT_TRUE(testing::run_sql(conn, "INSERT INTO domain_revisions (scope_type, scope_id) VALUES ('matter', 'm-404')"));
      });
    }
    const std::string before = door.snapshot() + door.rows();
    const auto reply = door.send(c.payload);
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << c.payload.dump() << " " << reply.value.dump();
    } else {
      EXPECT_EQ(rejection(reply), c.answer) << c.payload.dump().substr(0, 120);
      EXPECT_EQ(door.snapshot() + door.rows(), before);
    }
  }
}

TEST(BillingRecords, InfiniteAndNaNAmountsAreRefusedByTheExecutor) {
  // JSON text cannot carry them, so they are handed to the executor directly.
  Billing door;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  door.on_connection([&](db::Connection& c) {
    // A NaN compares false with everything and positive infinity is not below zero, so a plain
    // test for negative amounts would let both through.
    for (double bad : {inf, -inf, nan}) {
      BillingEntryCreate create{"b-1", "m-1", "Drafting", "Time", 1, 1, 1, "2024-05-01", "Unbilled"};
      // Pointers to members let one loop replace each amount in turn in a fresh copy. The other
      // two stay valid, so the refusal must come from the replaced one.
      for (double BillingEntryCreate::*amount :
           {&BillingEntryCreate::quantity, &BillingEntryCreate::rate, &BillingEntryCreate::total_amount}) {
        BillingEntryCreate changed = create;
        changed.*amount = bad;
        auto outcome = execute_clients_billing_command(c, RepositoryCommand(changed));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), repository_validation_error("amount is invalid"));
      }
      InvoiceCreate invoice{"i-1", "m-1", "INV-1", "2024-05-01", "2024-05-31", 18, 0, 1, "Draft"};
      for (double InvoiceCreate::*amount :
           {&InvoiceCreate::tax_rate, &InvoiceCreate::discount, &InvoiceCreate::total_billed}) {
        InvoiceCreate changed = invoice;
        changed.*amount = bad;
        auto outcome = execute_clients_billing_command(c, RepositoryCommand(changed));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), repository_validation_error("amount is invalid"));
      }
    }
  });
  // A failed ASSERT inside the lambda leaves only the lambda, so this check runs in either case.
  EXPECT_EQ(door.rows(), "");
}

TEST(BillingRecords, InvoiceNumbersAreUniqueAcrossMattersAndTheTablesAreSeparate) {
  Billing door;
  ASSERT_TRUE(door.send(invoice("i-1", "m-1", "INV-7")).ok);
  ASSERT_TRUE(door.send(entry("b-1", "m-1")).ok);
  const std::string before = door.snapshot() + door.rows();
  // INV-7 is taken for other matters as much as for its own. A repeated record id is refused the
  // same way, even with a fresh invoice number. These answers are persistence failures, not
  // validation errors.
  EXPECT_EQ(rejection(door.send(invoice("i-2", "m-2", "INV-7"))), kPersistenceFailure);
  EXPECT_EQ(rejection(door.send(invoice("i-2", "m-1", "INV-7"))), kPersistenceFailure);
  EXPECT_EQ(rejection(door.send(invoice("i-1", "m-1", "INV-8"))), kPersistenceFailure);
  EXPECT_EQ(rejection(door.send(entry("b-1", "m-1"))), kPersistenceFailure);
  // An entry id is no invoice, a record of another matter is not found, and so is a second removal.
  EXPECT_EQ(rejection(door.change("billingEntrySetStatus", "i-1", "m-1", "Paid")), not_found("billingEntry"));
  EXPECT_EQ(rejection(door.change("invoiceSetStatus", "b-1", "m-1", "Paid")), not_found("invoice"));
  EXPECT_EQ(rejection(door.change("invoiceRemove", "b-1", "m-1")), not_found("invoice"));
  EXPECT_EQ(rejection(door.change("billingEntryRemove", "b-1", "m-2")), not_found("billingEntry"));
  EXPECT_EQ(rejection(door.change("invoiceSetStatus", "i-1", "m-1", "paid")), validation("status is invalid"));
  // "Draft" is a status of invoices but not of entries, so the two kinds accept different
  // statuses.
  EXPECT_EQ(rejection(door.change("billingEntrySetStatus", "b-1", "m-1", "Draft")), validation("status is invalid"));
  EXPECT_EQ(door.snapshot() + door.rows(), before);
  ASSERT_TRUE(door.change("billingEntryRemove", "b-1", "m-1").ok);
  EXPECT_EQ(rejection(door.change("billingEntryRemove", "b-1", "m-1")), not_found("billingEntry"));

  // Once its matter is gone, the number can be used again.
  door.on_connection([](db::Connection& c) { ASSERT_TRUE(testing::run_sql(c, "DELETE FROM matters WHERE id = 'm-1'")); });
  // Deleting m-1 took i-1 with it; otherwise INV-7 would still be refused, as it was for m-2
  // before.
  EXPECT_TRUE(door.send(invoice("i-3", "m-2", "INV-7")).ok);
}

TEST(BillingLists, OrderByDateNewestFirstThenIdAndListAmountsExactly) {
  Billing door;
  // b-b is sent before b-a on the same date, so the order of insertion cannot pass for the order
  // by id. b-z belongs to m-2 and must stay out of the list. 0.30000000000000004 is what 0.1 + 0.2
  // gives in doubles and needs all 17 digits, so rounding on the way would show.
  ASSERT_TRUE(door.send(entry("b-b", "m-1", 1, 0.1, 0.30000000000000004, "2024-05-01")).ok);
  ASSERT_TRUE(door.send(entry("b-a", "m-1", 0.1, 1234567.89, 123456.789, "2024-05-01")).ok);
  ASSERT_TRUE(door.send(entry("b-c", "m-1", 2, 3, 7, "2024-05-02", "Paid", "FlatFee")).ok);
  ASSERT_TRUE(door.send(entry("b-z", "m-2", 1, 1, 1)).ok);
  ASSERT_TRUE(door.send(invoice("i-b", "m-1", "INV-2", 18, 0, 0.30000000000000004, "2024-04-30")).ok);
  ASSERT_TRUE(door.send(invoice("i-a", "m-1", "INV-1", 12.5, 0.1, 1234567.89, "2024-04-30")).ok);
  ASSERT_TRUE(door.send(invoice("i-c", "m-1", "INV-3", 0, 0, 0, "2024-06-01", "Sent")).ok);

  const Json entries = door.query_value(R"({"type":"billingEntryList","matterId":"m-1"})");
  EXPECT_EQ(entries["revision"], door.revision_of("m-1"));
  std::string order;
  for (const Json& item : entries["items"]) order += item["id"].get<std::string>() + " ";
  EXPECT_EQ(order, "b-c b-a b-b ");
  Json first = entries["items"][1];
  // createdAt depends on the clock, so it is only checked for being there and then removed before
  // the text comparison.
  EXPECT_FALSE(first["createdAt"].get<std::string>().empty());
  first.erase("createdAt");
  EXPECT_EQ(first.dump(), R"({"description":"Drafting","entryDate":"2024-05-01","entryType":"Time","id":"b-a",)"
                          R"("matterId":"m-1","quantity":0.1,"rate":1234567.89,"status":"Unbilled","totalAmount":123456.789})");
  // Bit for bit the doubles that were sent, and the compact writer's shortest text for them.
  const Json& b = entries["items"][2];
  EXPECT_EQ(std::bit_cast<std::uint64_t>(b["totalAmount"].get<double>()), std::bit_cast<std::uint64_t>(0.30000000000000004));
  EXPECT_EQ(float_text(b["totalAmount"].get<double>()), "0.30000000000000004");
  EXPECT_EQ(float_text(b["rate"].get<double>()), "0.1");
  EXPECT_EQ(float_text(entries["items"][1]["rate"].get<double>()), "1234567.89");

  // The positional form of the list query. Invoices sort by issue date: i-c of June comes first,
  // and i-a and i-b share 2024-04-30 and follow by id.
  const Json invoices = door.query_value(R"(["invoiceList","m-1"])");
  order.clear();
  for (const Json& item : invoices["items"]) order += item["id"].get<std::string>() + " ";
  EXPECT_EQ(order, "i-c i-a i-b ");
  Json a = invoices["items"][1];
  a.erase("createdAt");
  EXPECT_EQ(a.dump(), R"({"discount":0.1,"dueDate":"2024-05-31","id":"i-a","invoiceNumber":"INV-1","issueDate":"2024-04-30",)"
                      R"("matterId":"m-1","status":"Draft","taxRate":12.5,"totalBilled":1234567.89})");

  // An unknown matter is no error for a list, just no items at revision 0. m-2 is at 1 because of
  // b-z, although it has no invoices.
  EXPECT_EQ(door.query_value(R"({"type":"invoiceList","matterId":"m-404"})").dump(), R"({"items":[],"revision":0})");
  EXPECT_EQ(door.query_value(R"({"type":"invoiceList","matterId":"m-2"})").dump(), R"({"items":[],"revision":1})");

  // An amount that is not finite lists as null; a text where a number belongs fails the whole list.
  door.on_connection([](db::Connection& c) {
    // 9e999 is too large for a double, and SQLite reads it as infinity. b-c has the newest date,
    // so it is item 0.
    ASSERT_TRUE(testing::run_sql(c, "UPDATE billing_entries SET rate = 9e999 WHERE id = 'b-c'"));
  });
  EXPECT_TRUE(door.query_value(R"({"type":"billingEntryList","matterId":"m-1"})")["items"][0]["rate"].is_null());
  door.on_connection([](db::Connection& c) {
    // SQLite can keep a text in a numeric column if it does not look like a number, so the update
    // succeeds and the failure comes only when the list is read.
    ASSERT_TRUE(testing::run_sql(c, "UPDATE billing_entries SET rate = 'x' WHERE id = 'b-c'"));
  });
  EXPECT_EQ(rejection(door.query(json(R"({"type":"billingEntryList","matterId":"m-1"})"))), kPersistenceFailure);
}

}  // namespace
}  // namespace tessaron::repositories
