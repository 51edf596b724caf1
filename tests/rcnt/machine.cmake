# The machine of machine.cpp for the core's timing, DMA and loader tests: MACHINE_TEST_SOURCES and
# MACHINE_TEST_LIBS, and MACHINE_TEST_OK when every library it needs exists.
set(MACHINE_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine.cpp)
set(MACHINE_TEST_LIBS "$<LINK_GROUP:RESCAN,core,cpu_rec,devices_cdrom,devices_mdec,devices_sio,devices_mcd>"
    platform_ee platform_sif)
set(MACHINE_TEST_OK FALSE)
if(TARGET cpu_rec AND TARGET devices_cdrom AND TARGET devices_mdec AND TARGET devices_sio AND TARGET devices_mcd)
  set(MACHINE_TEST_OK TRUE)
endif()
