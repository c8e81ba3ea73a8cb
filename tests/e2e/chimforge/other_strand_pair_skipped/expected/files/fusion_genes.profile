GA~GC
F1	genic	GA--GC	GA,	GC,	chr1-chr2	60	90	5	2	++
GA~GC	39	139	++

