// The deadline tracker: the active matter's deadlines by urgency with the days left, a month calendar, add,
// edit and delete through the matter store (by deadline id, never by list position), the list on the clipboard,
// and a desktop notice for each deadline due within three days, raised once per opening of the panel.
import { CalendarDays, ClipboardCopy, List, Pencil, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { copyToClipboard, sendNotification } from "../../../lib/desktop-bridge";
import { localToday } from "../../../lib/calendar-date";
import { buildCalendarMonth, buildDeadlineNotices, buildDeadlineSynopsis, prepareDeadlines, shiftMonth, type PreparedDeadline } from "../../../lib/deadlines";
import type { Deadline } from "../../../lib/matter";
import { Button, IconButton } from "../../primitives/Button";
import { useMatter } from "../matter";
import "./timeline.css";

const TYPES = [
  ["hearing", "Hearing"],
  ["limitation", "Limitation"],
  ["filing", "Filing"],
  ["other", "Other"],
] as const;
const WEEKDAYS = ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"];
const EMPTY_FORM = { label: "", date: "", type: "hearing" };

function CalendarGrid({ deadlines, now }: { deadlines: Deadline[]; now: Date }) {
  const [month, setMonth] = useState(() => {
    const today = localToday(now);
    return { year: today.year, monthIndex: today.month - 1 };
  });
  const calendar = useMemo(() => buildCalendarMonth(month, deadlines, now), [month, deadlines, now]);
  return (
    <div className="tl-calendar" aria-label="Deadline calendar" role="group">
      <div className="tl-calendar-head">
        <IconButton label="Previous month" size="sm" onClick={() => setMonth((m) => shiftMonth(m, -1))}>
          ◀
        </IconButton>
        <span className="tl-calendar-label" aria-live="polite">
          {calendar.label}
        </span>
        <IconButton label="Next month" size="sm" onClick={() => setMonth((m) => shiftMonth(m, 1))}>
          ▶
        </IconButton>
      </div>
      <div className="tl-calendar-grid" role="grid" aria-label={calendar.label}>
        {WEEKDAYS.map((day) => (
          <span key={day} className="tl-calendar-weekday" role="columnheader">
            {day}
          </span>
        ))}
        {Array.from({ length: calendar.firstDay }, (_, i) => (
          <span key={`blank-${i}`} className="tl-calendar-cell tl-calendar-cell--blank" />
        ))}
        {calendar.days.map((day) => {
          const names = day.labels.join(", ");
          const marked = day.labels.length > 0;
          const className = ["tl-calendar-cell", marked && "tl-calendar-cell--deadline", day.isToday && !marked && "tl-calendar-cell--today"]
            .filter(Boolean)
            .join(" ");
          return (
            <span
              key={day.date}
              className={className}
              role="gridcell"
              title={marked ? names : undefined}
              aria-label={marked ? `${day.date}: ${names}` : day.date}
              aria-current={day.isToday ? "date" : undefined}
            >
              {day.day}
            </span>
          );
        })}
      </div>
    </div>
  );
}

export function DeadlineTracker() {
  const { activeMatter, addDeadline, updateDeadline, removeDeadline, showToast } = useMatter();
  const deadlines = activeMatter?.deadlines ?? [];
  const name = activeMatter?.name;
  // The counts are taken when the panel opens and whenever the list changes; there is no timer.
  const now = useMemo(() => new Date(), [deadlines]);
  const prepared = useMemo(() => prepareDeadlines(deadlines, now), [deadlines, now]);
  const [adding, setAdding] = useState(false);
  const [form, setForm] = useState(EMPTY_FORM);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [editForm, setEditForm] = useState({ label: "", date: "" });
  const [showCalendar, setShowCalendar] = useState(false);
  const loading = activeMatter !== null && !activeMatter.recordsLoaded;

  // Once per opening, as soon as the matter's list has loaded: one notice after the other, failures dropped.
  const noticed = useRef(false);
  const listLoaded = activeMatter?.recordsLoaded === true;
  useEffect(() => {
    if (noticed.current || !listLoaded) return;
    noticed.current = true;
    if (deadlines.length === 0) return;
    const notices = buildDeadlineNotices(deadlines, name, new Date());
    void (async () => {
      for (const notice of notices) await sendNotification(notice.title, notice.body).catch(() => undefined);
    })();
  }, [listLoaded, deadlines, name]);

  function copyAll() {
    const text = buildDeadlineSynopsis(deadlines, name, new Date());
    if (!text) {
      showToast("No deadlines to copy", "error");
      return;
    }
    void copyToClipboard(text);
    showToast("Deadlines copied!", "success");
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!form.label || !form.date) {
      showToast("Label and date required", "error");
      return;
    }
    const result = await addDeadline({ label: form.label, date: form.date, type: form.type });
    if (!result.ok) {
      showToast(result.error || "Unable to add deadline", "error");
      return;
    }
    setForm(EMPTY_FORM);
    setAdding(false);
    showToast("Deadline added", "success");
  }

  function startEdit(deadline: PreparedDeadline<Deadline>) {
    setEditingId(deadline.id);
    setEditForm({ label: deadline.label ?? "", date: deadline.date ?? "" });
  }

  async function saveEdit(event: FormEvent) {
    event.preventDefault();
    if (!editingId) return;
    const result = await updateDeadline(editingId, { label: editForm.label, date: editForm.date });
    if (!result.ok) {
      showToast(result.error || "Unable to update deadline", "error");
      return;
    }
    setEditingId(null);
    showToast("Deadline updated", "success");
  }

  async function remove(id: string) {
    const result = await removeDeadline(id);
    if (!result.ok) showToast(result.error || "Unable to remove deadline", "error");
    else showToast("Deadline removed", "success");
  }

  return (
    <section className="tl-panel" aria-label="Deadline tracker">
      <div className="tl-toolbar">
        <Button size="sm" onClick={() => setShowCalendar((shown) => !shown)} aria-pressed={showCalendar}>
          {showCalendar ? <List size={14} aria-hidden="true" /> : <CalendarDays size={14} aria-hidden="true" />}
          {showCalendar ? "List" : "Calendar"}
        </Button>
        <Button size="sm" onClick={copyAll}>
          <ClipboardCopy size={14} aria-hidden="true" /> Copy All
        </Button>
        <Button size="sm" variant={adding ? "secondary" : "primary"} onClick={() => setAdding((open) => !open)} aria-expanded={adding}>
          {adding ? "Cancel" : "+ Add Deadline"}
        </Button>
      </div>

      {adding && (
        <form className="tl-form" aria-label="Add deadline" onSubmit={submit}>
          <label className="tl-field">
            <span>DESCRIPTION</span>
            <input
              required
              placeholder="e.g. Next hearing date, Limitation for appeal"
              value={form.label}
              onChange={(e) => setForm({ ...form, label: e.target.value })}
            />
          </label>
          <div className="tl-form-row">
            <label className="tl-field">
              <span>DATE</span>
              <input type="date" required value={form.date} onChange={(e) => setForm({ ...form, date: e.target.value })} />
            </label>
            <label className="tl-field">
              <span>TYPE</span>
              <select value={form.type} onChange={(e) => setForm({ ...form, type: e.target.value })}>
                {TYPES.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <div className="tl-form-actions">
            <Button type="submit" size="sm" variant="primary">
              Add Deadline
            </Button>
          </div>
        </form>
      )}

      {showCalendar && <CalendarGrid deadlines={deadlines} now={now} />}

      {loading ? (
        <p className="tl-loading" role="status">
          Loading deadlines...
        </p>
      ) : prepared.length === 0 ? (
        <div className="tl-empty">
          <h3>No hearings or deadlines scheduled</h3>
          <p>Add case hearing dates, statute limitations, and filing deadlines to keep track of case timelines.</p>
          <Button size="sm" onClick={() => setAdding(true)}>
            Add deadline
          </Button>
        </div>
      ) : (
        <ul className="tl-list" aria-label="Deadlines">
          {prepared.map((deadline) =>
            deadline.id === editingId ? (
              <li key={deadline.id} className="tl-card tl-card--editing">
                <form className="tl-form" aria-label="Edit deadline" onSubmit={saveEdit}>
                  <label className="tl-field">
                    <span>Description</span>
                    <input value={editForm.label} onChange={(e) => setEditForm({ ...editForm, label: e.target.value })} />
                  </label>
                  <label className="tl-field">
                    <span>Date</span>
                    <input type="date" value={editForm.date} onChange={(e) => setEditForm({ ...editForm, date: e.target.value })} />
                  </label>
                  <div className="tl-form-actions">
                    <Button size="sm" onClick={() => setEditingId(null)}>
                      Cancel
                    </Button>
                    <Button type="submit" size="sm" variant="primary">
                      Save
                    </Button>
                  </div>
                </form>
              </li>
            ) : (
              <li key={deadline.id || `deadline-${deadline.originalIndex}`} className={`tl-card tl-deadline tl-urgency--${deadline.urgency}`}>
                <span className="tl-days">{deadline.daysLabel}</span>
                <div className="tl-deadline-body">
                  <p className="tl-event">{deadline.label}</p>
                  <p className="tl-source">
                    {deadline.formattedDate} <span className="tl-badge">{deadline.type}</span>
                  </p>
                </div>
                <span className="tl-card-actions">
                  <Button size="sm" variant="ghost" aria-label={`Edit ${deadline.label}`} onClick={() => startEdit(deadline)}>
                    <Pencil size={12} aria-hidden="true" /> Edit
                  </Button>
                  <Button size="sm" variant="ghost" aria-label={`Delete ${deadline.label}`} onClick={() => void remove(deadline.id)}>
                    <Trash2 size={12} aria-hidden="true" /> Delete
                  </Button>
                </span>
              </li>
            ),
          )}
        </ul>
      )}
    </section>
  );
}
