# SPDX-License-Identifier: MIT
# The configure-time check of KESTOR_PANEL_URL. Run with
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<scratch folder> -P panel_url_test.cmake
# With -DPROBE_URL=<address> it only runs the check and prints the result.
cmake_minimum_required(VERSION 3.25)

if(DEFINED PROBE_URL)
  include("${SOURCE_DIR}/cmake/PanelUrl.cmake")
  kestor_check_panel_url("${PROBE_URL}" canonical)
  message("canonical=${canonical}")
  return()
endif()

# Runs the check alone on `url`: `expected` is the canonical address, or
# "REFUSED:<part of the message>".
function(expect_check url expected)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DPROBE_URL=${url}"
            -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expected MATCHES "^REFUSED:(.*)$")
    string(FIND "${err}" "${CMAKE_MATCH_1}" at)
    if(status EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "'${url}': expected refusal with '${CMAKE_MATCH_1}', got ${status}: ${err}")
    endif()
  else()
    string(FIND "${err}" "canonical=${expected} " at)
    if(NOT status EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "'${url}': expected '${expected}', got ${status}: ${err}")
    endif()
  endif()
endfunction()

set(absolute "must be an absolute URL")
set(host "must name its host")
set(ipv4 "must write an IPv4 host")
set(port "must have a port")
foreach(row IN ITEMS
    "https://panel.example/panel|https://panel.example/panel"
    "https://Panel.Example/panel|https://panel.example/panel"
    "HTTPS://PANEL.EXAMPLE:443/panel?Q#F|https://panel.example/panel?Q#F"
    "https://panel.example:/Panel|https://panel.example/Panel"
    "http://Panel.Example:80/panel|http://panel.example/panel"
    "http://panel.example:443/panel|http://panel.example:443/panel"
    "https://panel.example:8443/panel|https://panel.example:8443/panel"
    "https://Panel.Example./panel|https://panel.example./panel"
    "https://xn--Bcher-kva.example/panel|https://xn--bcher-kva.example/panel"
    "http://127.0.0.1:8750/panel|http://127.0.0.1:8750/panel"
    "https://panel.example|https://panel.example"
    "panel.example/panel|REFUSED:${absolute}"
    "https:///panel|REFUSED:${absolute}"
    "https://panel.example/a b|REFUSED:must not contain spaces"
    "ftp://panel.example/panel|REFUSED:must be an https (or http) address"
    "https://user@panel.example/panel|REFUSED:must not carry a user name"
    "https://panel.example:84a/panel|REFUSED:${host}"
    "https://pan%65l.example/panel|REFUSED:${host}"
    "https://bücher.example/panel|REFUSED:${host}"
    "https://[::1]:8443/panel|REFUSED:${host}"
    "https://panel..example/panel|REFUSED:${host}"
    "https://127.0.0.01/panel|REFUSED:${ipv4}"
    "https://0x7f.0.0.1/panel|REFUSED:${ipv4}"
    "https://2130706433/panel|REFUSED:${ipv4}"
    "https://127.1/panel|REFUSED:${ipv4}"
    "https://127.0.0.1./panel|REFUSED:${ipv4}"
    "https://panel.0x1/panel|REFUSED:${ipv4}"
    "https://panel.example:08443/panel|REFUSED:${port}"
    "https://panel.example:65536/panel|REFUSED:${port}"
    "https://panel.example:99999999999999999999/panel|REFUSED:${port}")
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} url)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${row}" ${start} -1 expected)
  expect_check("${url}" "${expected}")
endforeach()

# The real configure step: a bad address stops it with the message; a
# non-canonical one reaches the program in canonical form.
file(REMOVE_RECURSE "${WORK_DIR}")
set(configure "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja
    -DKESTOR_BUILD_TESTS=OFF -DKESTOR_BUILD_BENCH=OFF -DKESTOR_FUZZ=OFF)
execute_process(COMMAND ${configure} "-DKESTOR_PANEL_URL=panel.example/panel"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " err "${err}")
string(FIND "${err}" "KESTOR_PANEL_URL ${absolute}" at)
if(status EQUAL 0 OR at EQUAL -1)
  message(SEND_ERROR "configure with a bad address: expected failure with the message, got ${status}: ${err}")
endif()
execute_process(COMMAND ${configure} "-DKESTOR_PANEL_URL=HTTPS://Panel.Example:443/panel"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(SEND_ERROR "configure with a non-canonical address failed: ${err}")
else()
  file(READ "${WORK_DIR}/compile_commands.json" commands)
  string(FIND "${commands}" [[KESTOR_PANEL_URL=\\\"https://panel.example/panel\\\"]] at)
  if(at EQUAL -1)
    message(SEND_ERROR "the program is not built with the canonical address")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
