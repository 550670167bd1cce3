#!/bin/sh
# Watching a record hold between two stations by hand, with the real binary.
#
# A form holds its record only for the moment of its save, between reading
# the record again and writing it, which is too short to watch. Here station
# A runs under gdb with a breakpoint on the store's Put, so it stops inside
# its save while it holds the record; station B then saves the same contact
# (it waits, says so on row 25, and gives up with the held message), and A
# is killed with SIGKILL while B tries again: B's save goes through.
#
#   tests/manual/hold_under_debugger.sh BINARY DIR            a directory of data files
#   tests/manual/hold_under_debugger.sh BINARY CONNINFO SCHEMA   a database
#
# The data set is a demo one (brinmore --demo); its first contact by last
# name with a name, "Abbott, Jason", is the one changed. Needs gdb and tmux.
set -u
bin=$(realpath "$1")
if [ $# -ge 3 ]; then
  store="--database '$2' --schema '$3'"
  where=/tmp
  breakpoint=brinmore::record::PgFile::Put
else
  store=""
  where=$(realpath "$2")
  breakpoint=brinmore::record::SqliteFile::Put
fi
a=hold-a-$$ b=hold-b-$$
tmux new -d -s $a -x 80 -y 25 "cd $where; gdb -q -ex 'set pagination off' -ex 'break $breakpoint' -ex run --args $bin $store --shared"
tmux new -d -s $b -x 80 -y 25 "cd $where; $bin $store --shared; sleep 600"
trap 'tmux kill-session -t $a 2>/dev/null; tmux kill-session -t $b 2>/dev/null' EXIT
sleep 3
to_position() {  # the contact form of Abbott, Jason, at its Position field
  tmux send-keys -t "$1" Enter; sleep 1
  for i in 1 2 3 4 5 6 7 8 9; do tmux send-keys -t "$1" Down; done
  tmux send-keys -t "$1" Enter; sleep 1
  for i in $(seq 1 25); do
    tmux send-keys -t "$1" Up; sleep 0.1
    [ "$(tmux display -p -t "$1" '#{cursor_x},#{cursor_y}')" = "18,6" ] && break
  done
}
to_position $a
to_position $b
value="Facilities Head $(date +%M%S)"
echo "== A types 'Senior Facilities Mgr', B types '$value' into Position"
tmux send-keys -t $a 'Senior Facilities Mgr'
tmux send-keys -t $b "$value"
sleep 0.5
tmux send-keys -t $a C-j
sleep 1.5
gdb=$(tmux display -p -t $a '#{pane_pid}')  # the shell, or gdb where the shell made way for it
[ "$(ps -o comm= -p "$gdb")" = gdb ] || gdb=$(pgrep -P "$gdb" -x gdb)
pid=$(pgrep -P "$gdb" | head -1)
echo "== station A (pid $pid) stopped inside its save: state $(ps -o stat= -p "$pid")"
tmux send-keys -t $b C-j
sleep 1.25
echo "== station B, 1.25 s after Ctrl-Enter, rows 2-3 and 25:"
tmux capture-pane -p -t $b | sed -n '2,3p;25p'
sleep 1
echo "== station B, 2.25 s after Ctrl-Enter, rows 2-3:"
tmux capture-pane -p -t $b | sed -n '2,3p'
echo "== B presses Ctrl-Enter again; 0.3 s later A is killed with SIGKILL"
tmux send-keys -t $b C-j
sleep 0.3
kill -9 "$pid"
sleep 1.5
echo "== station B 1.5 s later:"
tmux capture-pane -p -t $b | sed -n '5p;10p'
echo "== B wrote '$value'; look for it on the contact's form or in an export"
