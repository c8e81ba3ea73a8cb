0~GB~0~0~GD~30
F6	intergenic	GB,	-,	chr1-chr2	190	190	1	1	+-
0~GB~0~0~GD~30	49	80	++

0~GD~0~0~GA~30
F5	intergenic	GD,	-,	chr2-chr1	150	120	2	2	-+
0~GD~0~0~GA~30	20	139	++

26~GC~0~0~GA~0
F4	intergenic	-,	GA,	chr2-chr1	15	40	2	2	+-
26~GC~0~0~GA~0	10	166	++

GA~GC
F1	genic	GA--GC	GA,	GC,	chr1-chr2	60	90	5	2	++
GA~GC	39	139	++

GA~GD
F8	genic	GB--GD	GB,GA,	GD,	chr1-chr2	95	145	2	2	-+
GA~GD	5	94	++

GB~GD
F3	genic	GB--GD	GB,	GD,	chr1-chr2	160	150	4	4	--
GB~GD	50	90	++

