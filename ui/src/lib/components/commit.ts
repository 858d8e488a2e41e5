// What a field's commit callback answers: false (or a failure) refuses the value, anything
// else takes it. The field then shows the stored value again when refused.

export type Answer = boolean | void;

/** Whether the callback took the value: false and a thrown or rejected call refuse it. */
export async function accepted(answer: () => Answer | Promise<Answer>): Promise<boolean> {
  try {
    return (await answer()) !== false;
  } catch {
    return false;
  }
}
