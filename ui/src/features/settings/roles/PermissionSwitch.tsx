import { cn } from '@/lib/cn';
import { useUpdateRolePermissions } from '@/hooks/commands';
import type { Role } from '@/lib/types';
import { build_permission_update } from './permissions';

export interface PermissionSwitchProps {
  checked: boolean;
  disabled?: boolean;
  label: string;
  onCheckedChange: (checked: boolean) => void;
}

export function PermissionSwitch({ checked, disabled = false, label, onCheckedChange }: PermissionSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      data-slot="permission-switch"
      data-state={checked ? 'on' : 'off'}
      disabled={disabled}
      onClick={() => onCheckedChange(!checked)}
      className={cn(
        'relative inline-flex h-5 w-9 shrink-0 cursor-pointer items-center rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50',
        checked ? 'bg-primary' : 'bg-input',
      )}
    >
      <span
        className={cn(
          'pointer-events-none block size-4 rounded-full bg-background shadow transition-transform',
          checked ? 'translate-x-4.5' : 'translate-x-0.5',
        )}
      />
    </button>
  );
}

/**
 * Turning a switch saves the role's whole permission list at once. The switch
 * shows the stored value: it moves only when the refreshed role arrives, and a
 * failed save leaves it as it was.
 */
export function usePermissionToggle() {
  const update = useUpdateRolePermissions();
  const toggle = (role: Role, permission: string, granted: boolean) =>
    update.mutate({ roleId: role.id, permissions: build_permission_update(role, permission, granted) });
  return { toggle, busy: update.isPending };
}
