# cmake -DGZIP=gzip -DIN=FILE -DOUT=FILE.gz -P Gzip.cmake
# Compresses as Debian expects of documentation: best compression, no name or time stamp inside, so
# the same input always gives the same bytes.
execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}.tmp" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUT}.tmp" "${OUT}")
