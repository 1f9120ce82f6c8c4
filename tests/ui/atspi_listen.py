#!/usr/bin/env python3
"""Listens on the accessibility bus as a screen reader does, for the test tst_screenreader.

Prints one line per event of the application whose process id is given, tab-separated:
    event <type> <role> <name> <detail1>
After registering it prints "ready". On a line "text <accessible name>" read from standard input
it prints a line "child <role> <name> <actions>" for each child of the object so named that has
a text, then "text <its role> <its text>", or "text-missing" if there is none.
"""
import sys

try:
    import pyatspi
    from gi.repository import GLib
except ImportError as error:
    print("unavailable", error, flush=True)
    sys.exit(0)

PID = int(sys.argv[1])
EVENTS = ["object:state-changed:showing", "object:property-change:accessible-name",
          "object:property-change:accessible-value", "object:value-changed",
          "object:text-changed", "object:announcement"]


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def on_event(event):
    try:
        source = event.source
        if source.get_process_id() != PID:
            return
        print("event", event.type, source.getRoleName(), clean(source.name), event.detail1,
              sep="\t", flush=True)
    except Exception as error:  # an object gone by the time it is asked
        print("gone", event.type, clean(str(error)), sep="\t", flush=True)


def find(node, name, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.name == name and node.get_process_id() == PID:
            try:
                node.queryText()  # the label of the same name has no text
                return node
            except NotImplementedError:
                pass
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), name, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    command, _, argument = line.rstrip("\n").partition(" ")
    if command == "text":
        obj = find(pyatspi.Registry.getDesktop(0), argument)
        if obj is None:
            print("text-missing", flush=True)
            return True
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            action = child.queryAction()
            names = [action.getName(j) for j in range(action.nActions)]
            print("child", child.getRoleName(), clean(child.name), ",".join(names), sep="\t",
                  flush=True)
        print("text", obj.getRoleName(), clean(obj.queryText().getText(0, -1)), sep="\t",
              flush=True)
    return True


for kind in EVENTS:
    pyatspi.Registry.registerEventListener(on_event, kind)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
GLib.idle_add(lambda: print("ready", flush=True) and False)
pyatspi.Registry.start()
