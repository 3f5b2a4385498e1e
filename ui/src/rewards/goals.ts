// Arithmetic of the goals panel: the target a form may send and the bars' percentages.
import type { Goal } from '../lib/types';

export const DEFAULT_WEEK_TARGET = 100;
export const DEFAULT_MONTH_TARGET = 500;

/** The largest target the back end keeps. */
export const MAX_GOAL_TARGET = 1_000_000;

export type GoalKind = 'week' | 'month';

/** The whole target to send (halves round upward), or null when it is not a number above 0. */
export function goalTarget(value: number | null | undefined): number | null {
  if (value === null || value === undefined) return null;
  const rounded = Math.round(value);
  return Number.isFinite(rounded) && rounded > 0 ? rounded : null;
}

/** Whether a target from goalTarget lies past what the back end keeps. */
export function goalTooLarge(target: number): boolean {
  return target > MAX_GOAL_TARGET;
}

/** A bar's fill: min(100, round(current / max(1, target) × 100)). */
export function percent(current: number, target: number): number {
  return Math.min(100, Math.round((current / Math.max(1, target)) * 100));
}

export function goalOf(goals: readonly Goal[], kind: GoalKind): Goal | null {
  return goals.find((g) => g.kind === kind) ?? null;
}

/** The period's last day (the end is exclusive): one millisecond before the end. */
export function periodLastInstant(goal: Goal): number {
  return goal.periodEnd - 1;
}
