# Zarn — lean algorithmic reverb
# Copyright (C) 2026 the Zarn developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Corrects the Turtle that JUCE's LV2 helper writes into the bundle after
# each link of the LV2 target:
#   cmake -DBUNDLE=<Zarn.lv2 folder> -DURI=<plugin URI> -P lv2-turtle.cmake
#
# dsp.ttl
#  - The plugin is a reverb (lv2:ReverbPlugin: hosts sort their plug-in lists
#    by it) and a doap:Project, the class that doap:maintainer and
#    doap:release belong to.
#  - Without a company web site or e-mail address JUCE writes the empty
#    references <> for them, which read as the Turtle file itself; they are
#    left out.
#  - The scale points of a choice carry normalised values (Mode: 0, 0.2, ...,
#    1) while the parameter takes real values (0 to 5), so a host offering
#    "Cloud" would set 1, which is Chamber. Each gets its real value.
# manifest.ttl
#  - The factory presets store the program number under a property that
#    nothing defines; it is defined here.
#
# Each file is written beside itself, read back and compared, and only then
# renamed over the original. Running the script again changes nothing more.

cmake_minimum_required(VERSION 3.22)

if(NOT BUNDLE OR NOT URI)
  message(FATAL_ERROR "usage: cmake -DBUNDLE=<Zarn.lv2> -DURI=<plugin URI> -P lv2-turtle.cmake")
endif()

# Writes `content` to `path` through a temporary file that is checked on disk.
function(replace_file path content)
  set(temporary "${path}.tmp")
  file(WRITE "${temporary}" "${content}")
  file(READ "${temporary}" written)
  if(NOT written STREQUAL content)
    file(REMOVE "${temporary}")
    message(FATAL_ERROR "lv2-turtle: ${temporary} does not hold what was written")
  endif()
  file(RENAME "${temporary}" "${path}")
endfunction()

# Replaces the one occurrence of `old` in the variable `var`, or fails: a
# JUCE that writes the bundle differently must be looked at, not patched
# blindly.
function(replace_once var old new)
  string(FIND "${${var}}" "${old}" first)
  string(FIND "${${var}}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "lv2-turtle: expected exactly one '${old}' in ${BUNDLE}")
  endif()
  string(REPLACE "${old}" "${new}" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# ----------------------------------------------------------------------------
# dsp.ttl
file(READ "${BUNDLE}/dsp.ttl" dsp)
set(original "${dsp}")

string(FIND "${dsp}" "lv2:ReverbPlugin" done)
if(done EQUAL -1)
  replace_once(dsp "<${URI}>\n\tui:ui <${URI}:UI> ;\n\ta lv2:Plugin ;\n"
    "<${URI}>\n\tui:ui <${URI}:UI> ;\n\ta lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n")
endif()
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")

# Scale points: JUCE writes the i-th of n as i / (n - 1). Only choices with
# whole-number ranges of n values (and switches, 0 and 1) exist here, so the
# i-th real value is minimum + i; anything else stops the build.
set(result "")
set(rest "${dsp}")
while(TRUE)
  string(FIND "${rest}" "lv2:scalePoint" at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(SUBSTRING "${rest}" ${at} -1 rest)
  # The parameter's own block: from its subject line to here.
  string(FIND "${before}" "\n\n" blockStart REVERSE)
  string(SUBSTRING "${before}" ${blockStart} -1 block)
  if(NOT block MATCHES "lv2:minimum (-?[0-9]+) ;")
    message(FATAL_ERROR "lv2-turtle: a parameter with scale points has no whole-number minimum:${block}")
  endif()
  set(minimum ${CMAKE_MATCH_1})
  if(NOT block MATCHES "lv2:maximum (-?[0-9]+)[\t ]*;")
    message(FATAL_ERROR "lv2-turtle: a parameter with scale points has no whole-number maximum:${block}")
  endif()
  set(maximum ${CMAKE_MATCH_1})
  # This parameter's scale points end with its block.
  string(FIND "${rest}" " .\n" blockEnd)
  string(SUBSTRING "${rest}" 0 ${blockEnd} points)
  string(SUBSTRING "${rest}" ${blockEnd} -1 rest)
  # (No ";" in the pattern: the matches become a CMake list.)
  string(REGEX MATCHALL "rdf:value [-0-9.e]+" values "${points}")
  list(LENGTH values count)
  math(EXPR span "${maximum} - ${minimum} + 1")
  if(NOT count EQUAL span)
    message(FATAL_ERROR "lv2-turtle: ${count} scale points for the range ${minimum} to ${maximum}:${block}")
  endif()
  set(corrected "")
  set(index 0)
  while(TRUE)
    string(FIND "${points}" "rdf:value " valueAt)
    if(valueAt EQUAL -1)
      break()
    endif()
    math(EXPR numberAt "${valueAt} + 10")
    string(SUBSTRING "${points}" 0 ${numberAt} head)
    string(SUBSTRING "${points}" ${numberAt} -1 points)
    string(FIND "${points}" " ;" numberEnd)
    string(SUBSTRING "${points}" ${numberEnd} -1 points)
    math(EXPR value "${minimum} + ${index}")
    string(APPEND corrected "${head}${value}")
    math(EXPR index "${index} + 1")
  endwhile()
  string(APPEND result "${before}${corrected}${points}")
endwhile()
string(APPEND result "${rest}")
set(dsp "${result}")

if(NOT dsp STREQUAL original)
  replace_file("${BUNDLE}/dsp.ttl" "${dsp}")
endif()

# ----------------------------------------------------------------------------
# manifest.ttl
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "<${URI}:Program>\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property>" done)
if(done EQUAL -1)
  string(FIND "${manifest}" "<${URI}:Program>" used)
  if(used EQUAL -1)
    message(FATAL_ERROR "lv2-turtle: the presets in ${BUNDLE}/manifest.ttl do not use <${URI}:Program>")
  endif()
  string(APPEND manifest
    "<${URI}:Program>\n"
    "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
    "\trdfs:label \"Program\" ;\n"
    "\trdfs:comment \"Number of the factory program that a preset selects.\" ;\n"
    "\trdfs:range xsd:int .\n")
  replace_file("${BUNDLE}/manifest.ttl" "${manifest}")
endif()
