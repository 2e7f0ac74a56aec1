/** The class names joined, those not given left out; undefined when none is. */
export const classes = (...names: (string | undefined)[]) => names.filter(Boolean).join(" ") || undefined;
