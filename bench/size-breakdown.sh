#!/usr/bin/env bash
# What the big library pieces cost in a built (unstripped) plugin
# executable: the bytes of the functions and data whose names belong to
# std::regex, to RE2 (route variables), to the iostreams and locale
# machinery and to the JSON parser, beside the whole text and data of the
# program.
#
#   bench/size-breakdown.sh [build/armhf/asset_agent_plugin]
set -euo pipefail
cd "$(dirname "$0")/.."
binary="${1:-build/armhf/asset_agent_plugin}"
case "$(file -b "$binary")" in
  *ARM*) prefix=arm-linux-gnueabihf- ;;
  *) prefix="" ;;
esac
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
"${prefix}nm" --size-sort --print-size --radix=d -C "$binary" >"$symbols"
sum() {
  { grep -E "$1" "$symbols" || true; } | awk '{ total += $2 } END { print total + 0 }'
}
regex=$(sum 'std::(__cxx11::)?(basic_regex|regex_traits|match_results|sub_match|regex_iterator)|std::__detail::(_Compiler|_Executor|_NFA|_Scanner|_State|_BracketMatcher|_AnyMatcher|_CharMatcher|_RegexTranslator|__regex_algo)|std::regex_error')
iostreams=$(sum 'std::(__cxx11::)?(basic_(i|o|io)?stream|basic_(i|o)?stringstream|basic_(i|o)?fstream|basic_(file|string)?buf|basic_streambuf|basic_ios|ios_base)|std::(num_put|num_get|money_put|money_get|time_put|time_get|moneypunct|numpunct|messages|codecvt|collate|ctype)|std::(cout|cerr|cin|clog|wcout|wcerr|wcin|wclog)|std::locale|__gnu_cxx::stdio')
re2=$(sum ' re2::')
nlohmann=$(sum 'nlohmann::')
total=$("${prefix}size" -A "$binary" | awk '$1 ~ /^\.(text|rodata|data|ARM.extab|ARM.exidx|eh_frame|gcc_except_table)/ { total += $2 } END { print total + 0 }')
printf '%-32s %10s\n' "program text and data" "$total"
printf '%-32s %10s\n' "std::regex" "$regex"
printf '%-32s %10s\n' "RE2" "$re2"
printf '%-32s %10s\n' "iostreams and locale facets" "$iostreams"
printf '%-32s %10s\n' "JSON parser (nlohmann)" "$nlohmann"
