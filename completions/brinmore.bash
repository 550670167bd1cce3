# bash completion for brinmore(1).
# A new option goes into `options`, and into the case below when it takes
# a value; the Install tests check this list against `brinmore --help`.

_brinmore() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local before=
  ((COMP_CWORD >= 2)) && before=${COMP_WORDS[COMP_CWORD-2]}
  local options='--dir --shared --database --schema --init --demo --contacts --check --repair
                 --export --import --truncate --dry-run --agenda --find --kind --tsv --query --sync-setup --calendar --sync --force --copy --key-test -h --help -V --version'
  COMPREPLY=()

  # The second value of the options that take two.
  case $before in
    --export) _brinmore_files; return ;;
    --copy) _brinmore_directories; return ;;
    --sync-setup) return ;;
  esac
  case $prev in
    --export)
      mapfile -t COMPREPLY < <(compgen -W 'vcard vcard3 csv ical' -- "$cur")
      return ;;
    --import) _brinmore_files; return ;;
    --dir | --init | --demo | --check | --repair | --copy)
      [[ $cur == -* ]] || { _brinmore_directories; return; } ;;
    --kind)
      mapfile -t COMPREPLY < <(compgen -W 'contact other note history follow-up appt personal' -- "$cur")
      return ;;
    --database | --schema | --contacts | --agenda | --find | --query | --sync-setup | --calendar) return ;;
  esac
  if [[ $cur == -* || -z $cur ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
}

_brinmore_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

_brinmore_directories() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}

complete -F _brinmore brinmore
