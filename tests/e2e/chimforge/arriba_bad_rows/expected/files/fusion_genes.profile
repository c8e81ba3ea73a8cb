ORCA1~IVRA7
ORCA1	IVRA7	+/+	+/+	1:15496	2:40502	splice-site	splice-site	translocation	20	19	12	85	77	high	in-frame	.	.	.	.	EXG00000001	EXG00000009	EXT00000003	EXT00000024	downstream	upstream	.	.	.	read0001
ORCA1~IVRA7	3796	10882	++
ORCA1,NOPE3	IVRA7	+/+	+/+	1:16033	2:39718	exon	splice-site	translocation	20	19	12	85	77	high	in-frame	.	.	.	.	EXG00000001	EXG00000009	EXT00000003	EXT00000024	downstream	upstream	.	.	.	read0001
ORCA1~IVRA7	4333	10098	++

