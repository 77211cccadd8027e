# Builds the nvcc kernel module (run with cmake -P): compiles the one translation unit of every kernel
# source into an object (a form that ccache caches), writes ptxas's resource report (registers, spills,
# per kernel and architecture) next to it, and extracts the fatbin that the object embeds.
# Inputs: NVCC, LAUNCHER (may be empty), FLAGS (list), SOURCE, OBJECT, FATBIN, REPORT, OBJCOPY.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${LAUNCHER} ${NVCC} ${FLAGS} --resource-usage -c ${SOURCE} -o ${OBJECT}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(WRITE "${REPORT}" "${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nvcc failed on the kernel module:\n${out}${err}")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.nv_fatbin ${OBJECT} ${FATBIN} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not extract the fatbin from ${OBJECT}")
endif()
