"""Sage: the program's objects as Sage objects (only inside Sage)."""
