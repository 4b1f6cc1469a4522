# The sources of the portable code, one list per library, each written once:
# the hosted build makes its libraries of them, the 16-bit check
# (cmake/portable-check) compiles all of them and the two programs' mains.
# KOR_ROOT is the source tree's top. kor_sources_under also serves the
# hosted folders' own lists.
function(kor_sources_under variable folder)
  set(paths)
  foreach(source ${ARGN})
    list(APPEND paths ${KOR_ROOT}/${folder}/${source})
  endforeach()
  set(${variable} ${paths} PARENT_SCOPE)
endfunction()

kor_sources_under(KOR_FORMATS_SOURCES formats
  cmf.cpp
  voc.cpp)
kor_sources_under(KOR_CORE_SOURCES core
  bbs_config.cpp
  bbs_path.cpp
  checked_file.cpp
  dos_memory.cpp
  outcome.cpp
  page_clock.cpp
  runtime_error.cpp
  text_number.cpp
  tick_timer.cpp)
kor_sources_under(KOR_VOCPLAY_SOURCES vocplay
  korvplay.cpp
  voc_player.cpp
  voc_stream.cpp
  voice_driver_calls.cpp
  voice_driver_loader.cpp
  voice_driver_start.cpp)
# The CMF sequencer and its rules, which the hosted FM driver and the
# resident DOS one both run.
kor_sources_under(KOR_FM_SEQUENCER_SOURCES drivers/fm
  cmf_sequencer.cpp
  fm_rules.cpp)
# The one walker of a VOC block chain, which the hosted voice driver plays
# with and both converters read with.
kor_sources_under(KOR_VOC_WALKER_SOURCES drivers/voice
  voc_chain_decoder.cpp)
kor_sources_under(KOR_CMFPLAY_SOURCES cmfplay
  cmf_loader.cpp
  cmf_player.cpp
  fm_driver_binding.cpp
  korcplay.cpp)
# The converter's portable core, KORVCONV.EXE with its DOS parts
# (dos_page_parts.cpp); the Linux korvconv stands on the rest.
kor_sources_under(KOR_VOCCONV_PAGE_SOURCES vocconv/page
  dos_page_parts.cpp
  page_command_line.cpp
  page_conversion.cpp
  page_format.cpp
  page_input.cpp
  page_lines.cpp
  page_names.cpp
  page_writer.cpp
  pcm_resampler.cpp
  wav_header.cpp)
# The configuration tool.
kor_sources_under(KOR_KORVCFG_SOURCES korvcfg
  config_survey.cpp
  file_replace.cpp
  korvcfg.cpp
  tool_command.cpp
  tool_lines.cpp)
# The release's installer.
kor_sources_under(KOR_INSTALL_SOURCES install
  install_folder.cpp
  installer.cpp)

set(KOR_PORTABLE_SOURCES
  ${KOR_FORMATS_SOURCES}
  ${KOR_CORE_SOURCES}
  ${KOR_VOCPLAY_SOURCES} ${KOR_ROOT}/vocplay/main.cpp
  ${KOR_CMFPLAY_SOURCES} ${KOR_ROOT}/cmfplay/main.cpp
  ${KOR_FM_SEQUENCER_SOURCES}
  ${KOR_VOC_WALKER_SOURCES}
  ${KOR_VOCCONV_PAGE_SOURCES} ${KOR_ROOT}/vocconv/dos_main.cpp
  ${KOR_KORVCFG_SOURCES} ${KOR_ROOT}/korvcfg/main.cpp
  ${KOR_INSTALL_SOURCES} ${KOR_ROOT}/install/main.cpp)
