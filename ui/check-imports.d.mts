// Types of check-imports.mjs for the page's TypeScript (its unit test).
export interface Offence {
  /** Relative to the checked src folder, with forward slashes. */
  file: string;
  line: number;
  spec: string;
  reason: string;
}
export const DATA_FOLDERS: ReadonlySet<string>;
export function specifiersOf(text: string): { spec: string; line: number; computed?: true }[];
export function ruleBroken(from: string, to: string): string | null;
export function checkImports(srcDir: string): Offence[];
export function formatOffence(offence: Offence): string;
