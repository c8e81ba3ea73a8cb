GA~GB
F1	genic	GA--GB	GA,	GB,	chr1-chr2	250	450	5	2	+-
GA~GB	159	180	++

