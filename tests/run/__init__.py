"""Whole runs of the run layer: the peak memory of the built binary."""
