// The greeting at the top of the page, chosen by the visitor's time of day.

/** Returns the greeting for an hour from 0 to 23. */
export function gruss(stunde) {
  if (!Number.isInteger(stunde) || stunde < 0 || stunde > 23) {
    throw new RangeError(`Keine gültige Stunde: ${stunde}`);
  }
  if (stunde < 5) return "Gute Nacht!";
  if (stunde < 11) return "Guten Morgen!";
  if (stunde < 18) return "Guten Tag!";
  if (stunde < 22) return "Guten Abend!";
  return "Gute Nacht!";
}
