. "$(dirname "${BASH_SOURCE[0]}")/../fixture_bad_inputs/common.sh"
# fusion_genes.gtf.notchrgenes is /dev/full (through a link, so that the side files named after
# the annotation output stay in the working directory).
ln -s /dev/full fusion_genes.gtf.notchrgenes
