#!/usr/bin/python3
"""The other side of the calendar sync tests: a CalDAV client that is not
ours, changing the server's calendar as a phone would.

    calendar_peer.py CALENDAR_URL USER PASSWORD COMMAND [ARGS...]

Commands:
    list                        one line per item: UID, then its SUMMARY and
                                DTSTART (or DUE), tab-separated, sorted
    count                       the number of items
    dump UID                    the item's text
    summary UID TEXT            changes the SUMMARY
    move UID YYYYMMDDTHHMMSS    changes the start (or due date) of the item
    alarm UID                   adds a display alarm 15 minutes before
    attendee UID MAILTO         adds an attendee
    complete UID                marks a to-do done
    delete UID                  deletes the item
    weekly UID SUMMARY YYYYMMDDTHHMMSS COUNT [EXCEPTION_YYYYMMDDTHHMMSS NEW_START]
                                adds a weekly event, with one occurrence moved
    add UID SUMMARY YYYYMMDDTHHMMSS
                                adds a one-hour event
"""
import sys
import uuid

import caldav
import icalendar
from datetime import datetime, timedelta


def when(text):
    return datetime.strptime(text, "%Y%m%dT%H%M%S")


def main(argv):
    url, user, password, command, *args = argv[1:]
    client = caldav.DAVClient(url=url, username=user, password=password)
    calendar = caldav.Calendar(client=client, url=url)

    def items():
        out = []
        for obj in calendar.events() + calendar.todos(include_completed=True):
            if not obj.data:
                obj.load()
            cal = icalendar.Calendar.from_ical(obj.data)
            for c in cal.walk():
                if c.name in ("VEVENT", "VTODO") and "RECURRENCE-ID" not in c:
                    out.append((str(c.get("UID")), c, obj))
                    break
        return out

    def find(uid):
        for u, c, obj in items():
            if u == uid:
                return c, obj
        sys.exit("no item " + uid)

    def save(obj, cal):
        obj.data = cal.to_ical().decode()
        obj.save()

    if command == "list":
        lines = []
        for u, c, _ in items():
            at = c.get("DTSTART") or c.get("DUE")
            lines.append("\t".join([u, str(c.get("SUMMARY", "")), at.to_ical().decode() if at else ""]))
        print("\n".join(sorted(lines)))
    elif command == "count":
        print(len(items()))
    elif command == "dump":
        print(find(args[0])[1].data.replace("\r\n", "\n").replace("\n ", ""))
    elif command in ("summary", "move", "alarm", "attendee", "complete"):
        _, obj = find(args[0])
        cal = icalendar.Calendar.from_ical(obj.data)
        for c in cal.walk():
            if c.name not in ("VEVENT", "VTODO") or "RECURRENCE-ID" in c:
                continue
            if command == "summary":
                c["SUMMARY"] = args[1]
            elif command == "move":
                key = "DTSTART" if c.name == "VEVENT" else "DUE"
                del c[key]
                c.add(key, when(args[1]))
            elif command == "alarm":
                alarm = icalendar.Alarm()
                alarm.add("ACTION", "DISPLAY")
                alarm.add("DESCRIPTION", "Reminder")
                alarm.add("TRIGGER", timedelta(minutes=-15))
                c.add_component(alarm)
            elif command == "attendee":
                c.add("ATTENDEE", "mailto:" + args[1])
            elif command == "complete":
                c["STATUS"] = "COMPLETED"
            c["SEQUENCE"] = int(c.get("SEQUENCE", 0)) + 1
            break
        save(obj, cal)
    elif command == "delete":
        find(args[0])[1].delete()
    elif command in ("weekly", "add"):
        uid, summary, start = args[0], args[1], when(args[2])
        cal = icalendar.Calendar()
        cal.add("PRODID", "-//Peer//EN")
        cal.add("VERSION", "2.0")
        event = icalendar.Event()
        event.add("UID", uid)
        event.add("DTSTAMP", datetime(2027, 1, 1))
        event.add("DTSTART", start)
        event.add("DURATION", timedelta(hours=1))
        event.add("SUMMARY", summary)
        if command == "weekly":
            event.add("RRULE", {"FREQ": "WEEKLY", "COUNT": int(args[3])})
        cal.add_component(event)
        if command == "weekly" and len(args) > 5:
            moved = icalendar.Event()
            moved.add("UID", uid)
            moved.add("DTSTAMP", datetime(2027, 1, 1))
            moved.add("RECURRENCE-ID", when(args[4]))
            moved.add("DTSTART", when(args[5]))
            moved.add("DURATION", timedelta(hours=1))
            moved.add("SUMMARY", summary + " (moved)")
            cal.add_component(moved)
        calendar.save_event(cal.to_ical().decode())
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
