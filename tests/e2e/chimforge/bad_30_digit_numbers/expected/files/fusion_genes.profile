GA~GB
F1	genic	GA--GB	GA,	GB,	chr1-chr2	250	450	5	2	+-
GA~GB	159	180	++

GD~GA
F2	genic	GD--GA	GD,	GA,	chr1-chr1	551	101	4	1	-+
GD~GA	59	180	++

