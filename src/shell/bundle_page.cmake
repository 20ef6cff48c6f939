# The page as the shells serve it, made from ui/ at build time: index.html
# with its style sheet inline and one script, app.js, in place of its list of
# scripts. app.js is the scripts index.html names, in its order, one after
# another; the first of them, js/schema.js, is written by the core at run
# time and put in front of the rest there (assets.cpp), so the option tables
# come in the same response. One request for the page and one for its script
# instead of one per file: the window's URL scheme answers each request on
# its main loop, and it refuses modules, so the files are simply joined.
# The script is deferred: the engine draws the frame (index.html, which reads
# as the scripts will leave it) before it runs the script, in WebKitGTK
# 40-60 ms sooner than a script that holds the parser.
# cmake -DUI=<ui folder> -DOUT=<folder for index.html and app.js> -P bundle_page.cmake
file(READ "${UI}/index.html" _html)
string(REGEX MATCHALL "<script src=\"[^\"]+\"></script>" _tags "${_html}")
set(_js "")
set(_first TRUE)
foreach(_tag IN LISTS _tags)
  string(REGEX REPLACE "<script src=\"([^\"]+)\"></script>" "\\1" _src "${_tag}")
  if(_src STREQUAL "js/schema.js")
    if(NOT _first)
      message(FATAL_ERROR "ui/index.html: js/schema.js must be the first script (the others read it)")
    endif()
  elseif(NOT EXISTS "${UI}/${_src}")
    message(FATAL_ERROR "ui/index.html names ${_src}, which is not in ui/")
  else()
    file(READ "${UI}/${_src}" _part)
    # A file's last statement without its semicolon must not run into the next file.
    string(APPEND _js "// ${_src}\n${_part}\n;\n")
  endif()
  set(_first FALSE)
endforeach()

# The scripts' tags become one, where the first of them stood.
list(GET _tags 0 _first_tag)
string(FIND "${_html}" "${_first_tag}" _at)
string(SUBSTRING "${_html}" 0 ${_at} _head)
string(SUBSTRING "${_html}" ${_at} -1 _tail)
string(REGEX REPLACE "<script src=\"[^\"]+\"></script>\n?" "" _tail "${_tail}")
set(_html "${_head}<script defer src=\"app.js\"></script>\n${_tail}")

string(REGEX MATCH "<link rel=\"stylesheet\" href=\"([^\"]+)\">" _link "${_html}")
if(_link)
  file(READ "${UI}/${CMAKE_MATCH_1}" _css)
  string(REPLACE "${_link}" "<style>\n${_css}</style>" _html "${_html}")
endif()

file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/app.js.tmp" "${_js}")
file(WRITE "${OUT}/index.html.tmp" "${_html}")
file(RENAME "${OUT}/app.js.tmp" "${OUT}/app.js")
file(RENAME "${OUT}/index.html.tmp" "${OUT}/index.html")
