# One launcher program (emu-softsound, emu-hwsound-a, emu-hwsound-b, emu-hwsound): the host's process entry, the host
# wiring, the program's select unit, the exit to the launcher and every library, linked like emu-main as one group
# (the static libraries call one another in a cycle); the arguments after the profile name the sound plug-in's
# libraries. The pad plug-in names launcher_exec only weakly, so its objects are linked directly, never left to
# the archive. A library that is not built yet leaves the program out.
function(dunmor_launcher_program name profile)
  set(libs
    ${profile} core cpu_rec cpu_gte devices_cdrom devices_mdec devices_sio devices_mcd
    plugins_gpu plugins_cdimage plugins_pad ${ARGN} launcher
    platform_host platform_pad platform_gs platform_sif platform_ipu platform_ee)
  foreach(lib ${libs} launcher_exit ${profile}_select)
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  string(REPLACE ";" "," group "${libs}")
  add_executable(${name} ${CMAKE_SOURCE_DIR}/platform/host/main.cpp ${CMAKE_SOURCE_DIR}/builds/common/host_wiring.cpp
                 $<TARGET_OBJECTS:${profile}_select> $<TARGET_OBJECTS:launcher_exit>)
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${group}>" Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  dunmor_boot_folders(${name})
endfunction()
