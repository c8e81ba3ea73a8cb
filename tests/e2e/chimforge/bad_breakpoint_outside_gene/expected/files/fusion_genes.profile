0~GE~0~0~GC~200
F6	intergenic	GE,	-,	chr1-chr2	800	900	3	1	++
0~GE~0~0~GC~200	59	549	++

GA~GB
F1	genic	GA--GB	GA,	GB,	chr1-chr2	250	450	5	2	+-
GA~GB	159	180	++

GD~GA
F2	genic	GD--GA	GD,	GA,	chr1-chr1	551	101	4	1	-+
GD~GA	59	180	++

GE~GC
F3	genic	GE--GC	GE,	GC,	chr1-chr2	800	651	3	3	++
GE~GC	59	300	++

