#!/usr/bin/env bash
# Builds the release flavour and runs the benchmarks, each against its baseline measured in the same run.
# The benchmarks run with a throw-away HOME and data folders of their own, so that a workstation the user
# has open neither takes over their launches nor sees their files.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh" release bench

bench_home="$(mktemp -d "${TMPDIR:-/tmp}/tessaron-bench-XXXXXX")"
trap 'rm -rf "$bench_home"' EXIT
export HOME="$bench_home" XDG_DATA_HOME="$bench_home/data" XDG_CONFIG_HOME="$bench_home/config" \
  XDG_CACHE_HOME="$bench_home/cache" XDG_STATE_HOME="$bench_home/state"

echo "==> Start-up and idle memory against a minimal WebKitGTK window, both under a session bus with a Secret Service as a desktop has"
xvfb-run -a -s "-screen 0 1600x1000x24" "$top/host/tests/run-with-keyring.sh" python3 "$top/scripts/bench-startup.py" "$top/build/release"
echo "==> JSON writers against nlohmann::json's dump, and the canonical digest's peak memory"
"$top/build/release/bin/json_writers_bench"
echo "==> Encrypting a plaintext workspace database against the same steps without the cipher (VACUUM INTO and two integrity checks), beside cp of the same file and cp and sync of it"
"$top/build/release/bin/encryption_migration_bench"
echo "==> One page of the paginated directory scan over 100,000 entries against find over the same tree"
"$top/build/release/bin/directory_scan_bench"
echo "==> Decoding repository command envelopes against parsing the same texts alone"
"$top/build/release/bin/command_decoding_bench"
echo "==> One-row repository commands through the write door against raw SQLCipher transactions, and a 10 MB proposal's peak memory"
"$top/build/release/bin/repository_command_bench"
echo "==> clientUpdate of a client linked to 1,000 matters through the write door against the same statements bare, beside the earlier per-matter statements bare"
"$top/build/release/bin/client_update_bench"
echo "==> matterCreate with 500 documents through the write door against the same rows by prepared INSERTs"
"$top/build/release/bin/matter_create_bench"
echo "==> A legacy matter import of 10,000 records through the write door against the same rows by prepared INSERTs, and prepare of a 10 MiB matter.json against the same file work by hand (read, SHA-256, a flushed copy and its verification), beside it with the parse and sha256sum and cp"
"$top/build/release/bin/legacy_import_bench"
echo "==> artefactVersionSave of 1.5 MB of HTML through the write door against its statements bare, and artefactGet of 100 versions of 1.5 MB against the same SELECTs through the SQLite C API"
"$top/build/release/bin/artefact_bench"
echo "==> A 100 MB document import into custody against openssl dgst -sha256, cp and sync of the same file"
"$top/build/release/bin/document_import_bench"
echo "==> Adopting 1,000 unfinalized 1 MB document versions into custody against openssl dgst -sha256, cp and sync of the same files"
"$top/build/release/bin/document_adoption_bench"
echo "==> The custody audit of 1 GB of custody files in 64 versions against openssl dgst -sha256 of the same files"
"$top/build/release/bin/document_audit_bench"
echo "==> A writer waiting for another connection's 20 ms write lock against the rest of that lock's hold"
"$top/build/release/bin/lock_wait_bench"
echo "==> The proposal check of a 10 MiB, 1,000-section controlled drafting result against one parse and one canonical digest of it"
"$top/build/release/bin/controlled_proposal_bench"
echo "==> consume_controlled_export of a 1.5 MB controlled draft against the same checks, statements and file work by hand, beside a write, fsync and no-replace rename of the same bytes alone"
"$top/build/release/bin/controlled_export_bench"
echo "==> chronologyList of 10,000 entries and workflowReplace of 500 tasks through the doors against their statements bare"
"$top/build/release/bin/timeline_workflow_bench"
echo "==> An encrypted backup of a 200 MB workspace against cp of its database file and one decrypting read of every page of the copy, beside cp alone"
"$top/build/release/bin/database_backup_bench"
echo "==> matterList over 1,000, 10,000 and 100,000 matters (TESSARON_BENCH_MATTERS) through the read door against the same SELECT through the SQLite C API, beside the same rows read in the order of an index"
"$top/build/release/bin/matter_list_bench"
echo "==> Span search over 1,000,000 spans in 50 matters: the command body against its bare statement on the same connection"
"$top/build/release/bin/span_search_bench"
echo "==> The run outbox: chain verification of 10,000, 100,000 and 1,000,000 events (TESSARON_BENCH_CHAIN_EVENTS) against a bare SELECT of the events with the same hashing, beside SHA-256 of its hash texts, writes at the 100,000th event against the first, a 10 MB create against its bare INSERT, recovery over 1,000 runs against selecting and parsing the same task columns (beside the bare SELECT of the ids), the purge against the UPDATE without secure delete"
"$top/build/release/bin/run_outbox_bench"
echo "==> A run's context of 300 page ranges, 600 exact spans and 100 records over 1,000,000 spans, and its 1,001 input revisions, against the same statements stepped bare (the revisions beside the earlier statements, which read the matter's revision for every entry)"
"$top/build/release/bin/context_assembly_bench"
echo "==> A document's text stored batch by batch against the same rows by bare prepared INSERTs in one transaction at 30,000, 300,000 and SPAN_STORE_BENCH_LARGEST (3,000,000) spans, and the host's peak memory while a DOCX of 1,000,000 paragraphs is stored"
"$top/build/release/bin/span_store_bench" "${SPAN_STORE_BENCH_LARGEST:-3000000}"
echo "==> Text extraction of a generated 200-page PDF in the extractor child against pdftotext of the same file in the same layout mode, and the child's start-up cost per job"
"$top/build/release/bin/pdf_extraction_bench"
echo "==> The command bridge's round trip (small command, 10 MB argument) against the web view's JSON.parse of the same text"
# The page is driven through WebDriver, which only test builds allow.
bash "$top/scripts/build.sh" test app
xvfb-run -a -s "-screen 0 1600x1000x24" node "$top/scripts/bench-bridge.mjs" "$top/build/test/bin/tessaron"
echo "==> A 256-event progress page applied by the run orchestrator against the same 256 update_run_outbox writes straight through the bridge"
"$top/host/tests/run-with-keyring.sh" xvfb-run -a -s "-screen 0 1600x1000x24" node "$top/scripts/bench-runtime-progress.mjs" "$top/build/test/bin/tessaron"
echo "==> DOCX jobs of 1,000,000 and 30,840 paragraphs in the real window while the page asks it for matterList every 100 ms, against the same query on the idle window"
"$top/host/tests/run-with-keyring.sh" xvfb-run -a -s "-screen 0 1600x1000x24" node "$top/scripts/bench-document-job.mjs" "$top/build/test/bin/tessaron"
echo "==> The case graph in chromium: ring layout and first render of 500 nodes and 1,500 edges against one force-layout step, a drag move and a wheel step against the 16 ms frame"
(cd "$top/web" && node scripts/bench-graph.mjs)
echo "==> The Files list of 5,000 documents in chromium: opening it against the same drawn rows as a plain list in a scrolling box of the same height (beside, a plain list of every name), and moving down 100 rows against a plain list of every name whose focus moves"
(cd "$top/web" && node scripts/bench-page.mjs files)
echo "==> The copilot pane in chromium: a 100,000-character emphasis-heavy answer streamed in 64-character pieces against rendering the final text once and against the same stream into a plain element, with the longest frame of each"
(cd "$top/web" && node scripts/bench-page.mjs copilot-pane)
echo "==> The drafting view in chromium: 1,000 keystrokes into a 200-page draft, each to the end of its next frame, against a plain editable box with the same paragraphs (beside, a plain textarea with the same text), and the heap after them"
(cd "$top/web" && node scripts/bench-page.mjs drafting)
echo "==> The matter-intelligence results panel in chromium: its first render with a delivery of 2,000 items against a plain list of the same items"
(cd "$top/web" && node scripts/bench-page.mjs intelligence-results)
echo "==> The drafting workspace on a 200-page draft: the sanitiser against a bare parse and serialise, a keystroke's snapshot against one comparison, the word count against one split, the local checks against ten runs on 20 pages"
(cd "$top/web" && npx vitest bench --run src/lib/drafting)
echo "==> The matter integrity score over 2,000 entries, 500 citations and 300 files against the same matter ten times smaller"
(cd "$top/web" && npx vitest bench --run src/lib/verification-engine)
echo "==> The copilot's answer clean-up on a 1.5 MB pleading and 200,000-character adversarial answers, and its message renderer on a 200,000-character answer, each against one split/join pass over the same text"
(cd "$top/web" && NODE_ENV=production npx vitest bench --run src/lib/copilot)
echo "==> The runtime client: canonicalDigest of a 10 MiB payload against SHA-256 of its bytes, loading the generated validators against JSON.parse of the protocol documents, checking a 1,024-item context manifest against JSON.parse of its text, and validateCitationVerificationReport on the largest report and a quarter of it against canonicalJson of the same report"
(cd "$top/web" && npx vitest bench --run src/lib/runtime)
echo "==> A maximal controlled drafting download (1,000 sections, 10,485,760 bytes) verified against JSON.parse of the same bytes, with the longest hold of the thread"
(cd "$top/web" && npx vitest bench --run src/lib/controlled-drafting)
