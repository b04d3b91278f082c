# Writes the page with the sizes of the files its loading line counts: the template's
# @STARWAKE_SIZES@ becomes a JSON object of each file's name and bytes.
#   cmake -DTEMPLATE=index.html -DSITE=site -DFILES="a;b" -DOUTPUT=site/index.html -P page_sizes.cmake
set(pairs)
foreach(name IN LISTS FILES)
    file(SIZE ${SITE}/${name} bytes)
    list(APPEND pairs "\"${name}\":${bytes}")
endforeach()
list(JOIN pairs "," json)
file(READ ${TEMPLATE} page)
string(REPLACE "@STARWAKE_SIZES@" "{${json}}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
