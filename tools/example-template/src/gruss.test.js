import { describe, expect, it } from "vitest";
import { gruss } from "./gruss.js";

describe("gruss", () => {
  it.each([
    [0, "Gute Nacht!"],
    [4, "Gute Nacht!"],
    [5, "Guten Morgen!"],
    [10, "Guten Morgen!"],
    [11, "Guten Tag!"],
    [17, "Guten Tag!"],
    [18, "Guten Abend!"],
    [21, "Guten Abend!"],
    [22, "Gute Nacht!"],
    [23, "Gute Nacht!"],
  ])("um %i Uhr: %s", (stunde, erwartet) => {
    expect(gruss(stunde)).toBe(erwartet);
  });

  it("lehnt ungültige Stunden ab", () => {
    for (const stunde of [-1, 24, 7.5, Number.NaN]) {
      expect(() => gruss(stunde)).toThrow(RangeError);
    }
  });
});
