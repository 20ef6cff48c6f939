# Makes the 7z packages of the unpacking tests with Debian's 7z, at build time
# on the build machine, so that a Windows build tested under Wine (which runs
# no Linux program) unpacks packages made by the real tool.
# cmake -DSEVEN_ZIP=<7z> -DOUT=<folder> -P make_packages.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(_stage ${OUT}/stage)
# A component package: the tools under bin/, a Chinese-named notes file, an
# empty folder; LZMA2 with the BCJ filter on, as 7z packs programs.
file(WRITE ${_stage}/tools/bin/ffmpeg.exe "stand-in ffmpeg\n")
file(WRITE ${_stage}/tools/bin/ffprobe.exe "stand-in ffprobe\n")
file(WRITE "${_stage}/tools/说明 文件.txt" "组件说明\n")
file(MAKE_DIRECTORY ${_stage}/tools/empty)
execute_process(COMMAND ${SEVEN_ZIP} a -t7z -m0=lzma2 -mx=5 ${OUT}/tools.7z bin "说明 文件.txt" empty
                WORKING_DIRECTORY ${_stage}/tools RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "7z failed: ${_rc}")
endif()
# A package with a link that points out of the folder it is unpacked into.
file(MAKE_DIRECTORY ${_stage}/evil)
file(WRITE ${_stage}/evil/ffmpeg.exe "x\n")
file(CREATE_LINK ../../outside.txt ${_stage}/evil/escape SYMBOLIC)
execute_process(COMMAND ${SEVEN_ZIP} a -t7z -snl ${OUT}/link-out.7z ffmpeg.exe escape
                WORKING_DIRECTORY ${_stage}/evil RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "7z failed: ${_rc}")
endif()
file(REMOVE_RECURSE ${_stage})
