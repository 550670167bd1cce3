# zsh completion as a user meets it: each argument after the first is a line
# typed into an interactive zsh followed by Tab; prints the line as the
# completion left it, one a line. $1 is the folder with _brinmore.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1='> '; fpath=($1 \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "zstyle ':completion:*' menu no; bindkey '^I' complete-word"
zpty -w z 'show-line() { print -r -- "[[[$BUFFER]]]"; zle send-break }; zle -N show-line; bindkey "^X" show-line; print -r -- READ""Y'
out=
for i in {1..200}; do
  zpty -r -t z chunk && out+=$chunk
  [[ $out == *READY* ]] && break
  sleep 0.05
done
shift
for typed in "$@"; do
  zpty -n -w z "$typed"$'\t\C-x'
  out=
  for i in {1..200}; do
    zpty -r -t z chunk && out+=$chunk
    [[ $out == *'[[['*']]]'* ]] && break
    sleep 0.05
  done
  out=${out##*'[[['}
  print -r -- "${out%%']]]'*}"
done
zpty -d z
