GD~GA
F2	genic	GD--GA	GD,	GA,	chr1-chr1	551	101	4	1	-+
GD~GA	59	180	++

